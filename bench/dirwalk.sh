#!/usr/bin/env bash
# The directory search's walk against find on the same tree, warm cache:
#   bench/dirwalk.sh [COUNT] [PATTERN...]
# Generates a tree of COUNT directories (default 100000) in bench/out once,
# checks that both tools find the same directories, then times them side by
# side with hyperfine for each pattern (RUNS runs each, default 15).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out
mkdir -p "$out"
count=${1:-100000}
shift || true
patterns=("$@")
if [[ ${#patterns[@]} -eq 0 ]]; then
    patterns=('run_*' 'MESH_7' '*.old_3' '[pq]*' 'nothing')
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-dirwalk >/dev/null
walk=$build/bin/quenlor-bench-dirwalk

tree=$out/tree-$count
[[ -d $tree ]] || "$root/bench/make-dirtree.sh" "$tree" "$count"

for pattern in "${patterns[@]}"; do
    ours=$("$walk" "$tree" "$pattern" | LC_ALL=C sort)
    theirs=$(find "$tree" -mindepth 1 -type d -iname "$pattern" | LC_ALL=C sort)
    if [[ "$ours" != "$theirs" ]]; then
        echo "dirwalk: the walk and find disagree on '$pattern'" >&2
        exit 1
    fi
    echo "== '$pattern': $(grep -c . <<<"$ours" || true) matches"
    safe=${pattern//[^A-Za-z0-9_.]/_}
    hyperfine --warmup 3 --runs "${RUNS:-15}" -N \
        --export-markdown "$out/dirwalk-$count-$safe.md" \
        -n walk "$walk $tree '$pattern'" \
        -n find "find $tree -mindepth 1 -type d -iname '$pattern'"
done
