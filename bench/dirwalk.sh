#!/usr/bin/env bash
# Times the directory search's walk against find on the same tree, warm cache:
#   bench/dirwalk.sh [COUNT] [PATTERN...]
# Builds the walk alone with optimisation into bench/out/, generates a tree of
# COUNT directories (default 100000) there once, checks that both tools find
# the same directories, then runs hyperfine side by side for each pattern.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/out
count=${1:-100000}
shift || true
patterns=("$@")
if [[ ${#patterns[@]} -eq 0 ]]; then
    patterns=('run_*' 'MESH_7' '*.old_3' '[pq]*' 'nothing')
fi

cmake -S "$here/dirwalk" -B "$out/dirwalk-build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$out/dirwalk-build" -j2 > /dev/null
walk=$out/dirwalk-build/dirwalk-bench

tree=$out/tree-$count
[[ -d $tree ]] || "$here/make-dirtree.sh" "$tree" "$count"

for pattern in "${patterns[@]}"; do
    ours=$("$walk" "$tree" "$pattern" | LC_ALL=C sort)
    theirs=$(find "$tree" -mindepth 1 -type d -iname "$pattern" | LC_ALL=C sort)
    if [[ "$ours" != "$theirs" ]]; then
        echo "dirwalk: the walk and find disagree on '$pattern'" >&2
        exit 1
    fi
    echo "== '$pattern': $(grep -c . <<< "$ours" || true) matches"
    safe=${pattern//[^A-Za-z0-9_.]/_}
    hyperfine --warmup 3 --runs "${RUNS:-15}" -N \
        --export-markdown "$out/dirwalk-$count-$safe.md" \
        -n walk "$walk $tree '$pattern'" \
        -n find "find $tree -mindepth 1 -type d -iname '$pattern'"
done
