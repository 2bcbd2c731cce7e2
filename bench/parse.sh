#!/usr/bin/env bash
# Parse and table build of a 1,000,000-line session against an awk script
# that splits the same file at ";" and blanks, side by side.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-parse >/dev/null
session=$out/large.ses
[ -f "$session" ] || "$root/bench/gen_session.sh" "$session" 1000000
bench=$build/bin/quenlor-bench-parse
settings=$root/src/xml/Setting.xml
"$bench" both "$settings" "$session"
hyperfine --warmup 1 --runs 5 \
    -n awk-split "awk -F'[; ]' '{ n += NF } END { print n }' $session" \
    -n quenlor-parse "$bench parse $settings $session" \
    -n quenlor-parse+table "$bench table $settings $session"
