#!/usr/bin/env bash
# Building 100,000 study loops of 20 rows, in each mode, with peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-study >/dev/null
bench=$build/bin/quenlor-bench-study
for mode in grid zip one; do
    /usr/bin/time -f "$mode: %e s elapsed, %U s user, %M KB peak" "$bench" "$mode"
done
hyperfine --warmup 1 --runs 10 -n grid "$bench grid" -n zip "$bench zip" -n one-at-a-time "$bench one"
