#!/usr/bin/env bash
# The Results window on 100 loops x 10 run directories of 1920 x 1080 PNG
# pictures, offscreen: the first thumbnails on screen (target 0.5 s), the
# window answering while they load (longest gap of a 16 ms tick) and a
# picture clicked shown large. Then the thumbnail cache over all 1,000
# pictures, and the page for 10,000 jobs (bench/report.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/results-window
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-results >/dev/null
bench=$build/bin/quenlor-bench-results
export QT_QPA_PLATFORM=offscreen
dirs=10
loops=100

if [ ! -f "$out/made" ]; then
    /usr/bin/time -f "pictures written in %e s" "$bench" make "$out" $dirs $loops
    touch "$out/made"
fi
echo "pictures: $(find "$out" -name '*.png' | wc -l), $(du -sh "$out" | cut -f1)"

for run in $(seq 1 "${RUNS:-5}"); do
    # The first run reads from disk, the rest mostly from the page cache.
    /usr/bin/time -f "  cpu %U s user %S s system, peak %M kB" \
        "$bench" window "$root/src/xml/Setting.xml" "$out" $dirs $loops
done

# The thumbnail cache over every picture of the study, bounded by its bytes
# (64 MB) and, as the anchor, without a bound as it was before.
for run in $(seq 1 "${CACHE_RUNS:-3}"); do
    "$bench" cache "$out" $dirs $loops
    "$bench" cache "$out" $dirs $loops unbounded
done

# Typing in Search over 10,000 jobs (100 run directories x 100 loops): the
# longest from a key to the grid painted (target: under 50 ms).
"$bench" search "$root/src/xml/Setting.xml" 100 100

[ -n "${SKIP_PAGE:-}" ] || RUNS=${PAGE_RUNS:-5} "$root/bench/report.sh"
