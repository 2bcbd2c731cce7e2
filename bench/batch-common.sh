# Sourced by the benchmarks of quenlor-batch: builds it (QUENLOR_BENCH_BUILD as
# it is when it exists, any build type, else a Release build there), gives it
# a profile of its own under bench/out/NAME, removed on exit, and `peak`: the
# time and peak memory of one command with its first lines of words.
# Sets root, build, out and batch.
bench_batch_setup() {
    root=$(cd "$(dirname "$0")/.." && pwd)
    build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
    out=$root/bench/out/$1
    rm -rf "$out"
    mkdir -p "$out"
    [ -f "$build/CMakeCache.txt" ] ||
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target quenlor-batch >/dev/null
    batch=$build/bin/quenlor-batch
    export USERPROFILE=$out/profile
    mkdir -p "$USERPROFILE"
    trap 'rm -rf "$out"' EXIT
}

peak() {
    local name=$1
    shift
    /usr/bin/time -f "$name: %e s elapsed, %U s user, %S s system, %M KB peak" "$@" >/dev/null 2>"$out/time.err" || true
    grep -v '^quenlor-batch:' "$out/time.err" | grep -v '^Try' || true
    grep '^quenlor-batch:' "$out/time.err" | grep -v 'warning' | cut -c1-160 || true
}
