#!/usr/bin/env bash
# Generates a directory tree for the directory search benchmark:
#   bench/make-dirtree.sh ROOT [COUNT]
# COUNT directories (default 100000), ten children per directory filled level
# by level, names in mixed letter case with dots, and one small file in every
# directory so listings hold more than directories. ROOT must not exist yet.
set -euo pipefail
root=${1:?usage: make-dirtree.sh ROOT [COUNT]}
count=${2:-100000}
if [[ -e $root ]]; then
    echo "make-dirtree: $root exists already" >&2
    exit 1
fi
mkdir -p "$root"
cd "$root"
awk -v n="$count" 'BEGIN {
    split("Run case model.old Results data RUN mesh post Pre input", stem, " ")
    queue[0] = ""; head = 0; tail = 1; made = 0
    while (made < n) {
        parent = queue[head++]
        for (i = 1; i <= 10 && made < n; i++) {
            path = (parent == "" ? "" : parent "/") stem[i] "_" i
            print path
            queue[tail++] = path
            made++
        }
    }
}' > .dirs
xargs -d '\n' mkdir < .dirs
sed 's|$|/a.ses|' .dirs | xargs -d '\n' touch
rm .dirs
echo "make-dirtree: $count directories below $root"
