#!/usr/bin/env bash
# Runs a fuzz target, or all of them one after the other, for SECONDS each:
#   scripts/fuzz.sh TARGET|all [SECONDS]
# Targets: session settings recent guistate-plain guistate-compressed vary jobs runrecord
# lockfile remoteoutput.
# Builds them with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ (or $QUENLOR_FUZZ_BUILD_DIR). Each starts from its seed
# corpus in fuzz/corpus/TARGET; inputs it finds go to build-fuzz/corpus/TARGET,
# and an input that fails is kept as build-fuzz/artifacts/TARGET-* and fails
# the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_FUZZ_BUILD_DIR:-$root/build-fuzz}
which=${1:?usage: fuzz.sh TARGET|all [SECONDS]}
seconds=${2:-30}

all=(session settings recent guistate-plain guistate-compressed vary jobs runrecord lockfile remoteoutput)
if [ "$which" = all ]; then
    targets=("${all[@]}")
else
    targets=("$which")
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUENLOR_SANITIZE=ON -DQUENLOR_FUZZ=ON -DQUENLOR_BUILD_TESTS=OFF >/dev/null
for t in "${targets[@]}"; do
    cmake --build "$build" -j"$(nproc)" --target "fuzz-$t"
done

source "$root/scripts/sanitize-env.sh"
failed=0
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    artifacts=$build/artifacts
    log=$build/logs/$t.log
    mkdir -p "$corpus" "$artifacts" "$build/logs"
    dict=()
    [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
    echo "== fuzz-$t for ${seconds}s (log: $log)"
    if "$build/bin/fuzz-$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
        "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
        grep -E '^(Done|stat::)' "$log" || true
    else
        tail -n 80 "$log"
        echo "== fuzz-$t FAILED; the input is in $artifacts"
        failed=1
    fi
done
exit $failed
