#!/usr/bin/env bash
# quenlor-batch against its anchors, side by side:
#  --print of a 10,000,000-line run (500 lines x 20 loops x 1,000 directories)
#    against minimal-writer writing the same bytes (target: at least half as fast);
#  --list of the 1,000,000-line session of parse.sh against the awk split
#    (target: within 2x).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/batch
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-batch minimal-writer >/dev/null
bin=$build/bin
export USERPROFILE=$out/profile
mkdir -p "$USERPROFILE"
trap 'rm -f "$out"/*.out' EXIT

# 500 session lines, every 25th with a variable; 20 loops of values.
awk 'BEGIN { for (i = 1; i <= 500; i++)
    if (i % 25 == 0) printf "rea ses runs/case_%03d/model.ses\n", i;
    else printf "s[all]v[all]:vie zoo 1.%d;opt ani fra %d\n", i % 10, i }' > "$out/case.ses"
"$bin/quenlor-batch" --settings "$root/src/xml/Setting.xml" --list "$out/case.ses" |
    awk -F, 'NR == 1 { printf "%s", $1; for (k = 1; k <= 20; k++) printf ",Loop %d", k; print ""; next }
             { printf "%s", $1; for (k = 1; k <= 20; k++) printf ",%s_l%02d", $2, k; print "" }' > "$out/loops.csv"
dirs=()
for d in $(seq -f "%05g" 0 999); do dirs+=(--dir "/data/runs/d$d"); done
printf '%s\n' "${dirs[@]}" > "$out/dirs.args"
print=("$bin/quenlor-batch" --settings "$root/src/xml/Setting.xml" --print --loops "$out/loops.csv" "${dirs[@]}" "$out/case.ses")
"${print[@]}" > "$out/print.out"

# The same bytes as a recipe for the plain writer: first line, directory count,
# prefix, then one directory's block.
{
    head -n 1 "$out/print.out"
    echo 1000
    echo "/data/runs/d"
    awk 'NR > 2 && /^opt cdi / { exit } NR > 2' "$out/print.out"
} > "$out/recipe"
"$bin/minimal-writer" "$out/recipe" "$out/minimal.out"
cmp "$out/minimal.out" "$out/print.out"
echo "same bytes: $(stat -c %s "$out/print.out") each, $(wc -l < "$out/print.out") lines"

printf '%q ' "${print[@]}" > "$out/print.cmd"
hyperfine --warmup 1 --runs ${RUNS:-5} \
    -n minimal-writer "$bin/minimal-writer $out/recipe $out/minimal.out" \
    -n quenlor-batch-print "bash -c '$(cat "$out/print.cmd") > $out/print.out'"

session=$root/bench/out/large.ses
[ -f "$session" ] || "$root/bench/gen_session.sh" "$session" 1000000
hyperfine --warmup 1 --runs ${RUNS:-5} \
    -n awk-split "awk -F'[; ]' '{ n += NF } END { print n }' $session" \
    -n quenlor-batch-list "$bin/quenlor-batch --settings $root/src/xml/Setting.xml --list $session"
