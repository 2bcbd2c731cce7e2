#!/usr/bin/env bash
# quenlor-batch --split of 10,000 jobs (10 directories x 1,000 loops of a
# 200-line session) against --print of the same run: time, and files written.
# Target: the split within 3x of --print. The workload generator is taken from
# ../shared/bench beside the project, or from QUENLOR_BENCH_ANCHORS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/split
rm -rf "$out"
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-batch >/dev/null
bin=$build/bin
export USERPROFILE=$out/profile
mkdir -p "$USERPROFILE"
trap 'rm -rf "$out/jobs" "$out/print.out"' EXIT

anchors=${QUENLOR_BENCH_ANCHORS:-$root/../shared/bench}
python3 "$anchors/gen_session.py" --lines 200 --loops 1000 --dirs 10 --seed 1 --out "$out/gen" >/dev/null
# The Looper Table in the --list format: a header, then an empty label before each row.
{
    printf 'Variable'
    for k in $(seq 1000); do printf ',Loop %d' "$k"; done
    echo
    sed 's/^/,/' "$out/gen/loops.csv"
} >"$out/loops.csv"
args=(--settings "$out/gen/Setting.xml" --loops "$out/loops.csv")
while read -r d; do args+=(--dir "$d"); done <"$out/gen/dirs.txt"
args+=("$out/gen/session.ses")

printf '%q ' "$bin/quenlor-batch" --print "${args[@]}" >"$out/print.cmd"
printf '%q ' "$bin/quenlor-batch" --split "$out/jobs" --exe /opt/animator/bin/animator "${args[@]}" >"$out/split.cmd"
bash -c "$(cat "$out/print.cmd") > $out/print.out"
bash -c "$(cat "$out/split.cmd")"
echo "--print: 1 file, $(stat -c %s "$out/print.out") bytes"
echo "--split: $(find "$out/jobs" -type f | wc -l) files, $(du -sb "$out/jobs" | cut -f1) bytes" \
    "($(($(wc -l <"$out/jobs/jobs.tsv") - 1)) jobs)"

hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "rm -rf $out/jobs" \
    -n print "bash -c '$(cat "$out/print.cmd") > $out/print.out'" \
    -n split "$(cat "$out/split.cmd")"
