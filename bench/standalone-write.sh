#!/usr/bin/env bash
# The temporary session file of a standalone run of 10,000,000 session lines
# (500 lines x 20 loops x 1,000 run directories, pauses on), side by side
# with minimal-writer, a plain C++ program writing the same bytes.
# Target: Quenlor at least half as fast.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-runbench minimal-writer >/dev/null
bin=$build/bin
work=$out/standalone
mkdir -p "$work"
trap 'rm -f "$work"/*.ses' EXIT
"$bin/quenlor-runbench" recipe 500 20 1000 "$work/" "$work/recipe"
hyperfine -N --warmup 1 --runs ${RUNS:-5} --export-markdown "$out/standalone-write.md" \
    -n minimal-writer "$bin/minimal-writer $work/recipe $work/minimal.ses" \
    -n quenlor "$bin/quenlor-runbench standalone 500 20 1000 $work/"
cmp "$work/minimal.ses" "$work/tmpSesFile0000.ses"
echo "same bytes: $(stat -c %s "$work/minimal.ses") each"
