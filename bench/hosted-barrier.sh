#!/usr/bin/env bash
# A hosted run of 100,000 session lines (1,000 lines x 100 loops, no pauses)
# read by the stand-in for Animator, which answers every barrier at once,
# side by side with the same lines flushed one by one without barriers.
# Target: the run with barriers takes at most 2x as long, with no busy
# waiting: hyperfine's user and system times count both processes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-runbench animator-standin >/dev/null
bin=$build/bin
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
# Pictures the session names are not drawn: only the command stream is measured.
export ANIMATOR_STANDIN_NO_OUTPUTS=1
hyperfine -N --warmup 2 --runs ${RUNS:-15} --export-markdown "$out/hosted-barrier.md" \
    -n no-barriers "$bin/animator-standin --host /dev/null $bin/quenlor-runbench hosted 1000 100 $settings/ --no-barriers" \
    -n barriers "$bin/animator-standin --host /dev/null $bin/quenlor-runbench hosted 1000 100 $settings/"
