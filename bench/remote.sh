#!/usr/bin/env bash
# sacct and squeue output of 20,000, 80,000 and 160,000 arrays parsed as a
# watch round does, beside `sort -u` on the same ids (the anchor: one pass
# and a hash), and the peak memory of the largest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-remote >/dev/null
bench=$build/bin/quenlor-bench-remote
for n in 20000 80000 160000; do
    [ -f "$out/sacct-$n.txt" ] || "$bench" make "$n" "$out/sacct-$n.txt"
done
hyperfine --warmup 1 --runs 5 \
    -n sort-u-160000 "cut -d_ -f1 $out/sacct-160000.txt | sort -u | wc -l" \
    -n sacct-20000 "$bench sacct $out/sacct-20000.txt" \
    -n sacct-80000 "$bench sacct $out/sacct-80000.txt" \
    -n sacct-160000 "$bench sacct $out/sacct-160000.txt" \
    -n squeue-160000 "$bench squeue $out/sacct-160000.txt"
/usr/bin/time -v "$bench" sacct "$out/sacct-160000.txt" 2>&1 | grep -E 'arrays|Maximum resident'
