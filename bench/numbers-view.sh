#!/usr/bin/env bash
# The Results window's Numbers view of 100,000 jobs, offscreen: the table,
# a chart per varied row and the heat map made and painted (target: 1 s of
# processor time). Beside it, the same program making the table alone, so
# the difference is what opening the view costs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-numbers >/dev/null
bench=$build/bin/quenlor-bench-numbers
export QT_QPA_PLATFORM=offscreen
jobs=${JOBS:-100000}
for run in $(seq 1 "${RUNS:-5}"); do
    /usr/bin/time -f "  table alone: cpu %U s user %S s system, peak %M kB" "$bench" "$jobs" table-only
    /usr/bin/time -f "  with the view: cpu %U s user %S s system, peak %M kB" "$bench" "$jobs"
done
