#!/usr/bin/env bash
# quenlor-batch --report for 10,000 jobs (100 directories x 100 loops, a
# picture and a movie per job, every 50th picture missing): target, the page
# written within 1 s. The same page laid out by a parameter (the title row
# down, the run directories across) beside it, and --print of the set-up,
# which shows what loading the set-up alone costs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/report
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-batch >/dev/null
bin=$build/bin
export USERPROFILE=$out/profile
mkdir -p "$USERPROFILE"

printf '%s\n' "tit tex Run 1" "vie zoo 1.2" "wri png pictures/l001.png" "wri avi movies/l001.avi" > "$out/study.ses"
"$bin/quenlor-batch" --settings "$root/src/xml/Setting.xml" --list "$out/study.ses" |
    awk -F, 'NR == 1 { printf "%s", $1; for (k = 1; k <= 100; k++) printf ",Loop %d", k; print ""; next }
             { printf "%s", $1
               for (k = 1; k <= 100; k++) {
                   v = $2
                   if (v ~ /^Run/) v = "Run " k
                   else if (v ~ /l001/) sub(/l001/, sprintf("l%03d", k), v)
                   printf ",%s", v
               }
               print "" }' > "$out/loops.csv"

if [ ! -f "$out/made" ]; then
    for d in $(seq -f "%03g" 1 100); do
        mkdir -p "$out/runs/d$d/pictures" "$out/runs/d$d/movies"
        (cd "$out/runs/d$d" && for k in $(seq -f "%03g" 1 100); do
            [ $(( (10#$d * 100 + 10#$k) % 50 )) -eq 0 ] || : > "pictures/l$k.png"
            : > "movies/l$k.avi"
        done)
    done
    touch "$out/made"
fi
dirs=()
for d in $(seq -f "%03g" 1 100); do dirs+=(--dir "$out/runs/d$d"); done
common=(--settings "$root/src/xml/Setting.xml" --loops "$out/loops.csv" "${dirs[@]}" "$out/study.ses")

status=0
"$bin/quenlor-batch" --report "$out/page.html" "${common[@]}" 2> "$out/report.err" || status=$?
echo "exit $status: $(cat "$out/report.err")"
echo "page: $(stat -c %s "$out/page.html") bytes, $(grep -o '<td class="job' "$out/page.html" | wc -l) cells"

printf '%q ' "$bin/quenlor-batch" "${common[@]}" > "$out/common.cmd"
hyperfine --warmup 1 --runs ${RUNS:-10} -i \
    -n quenlor-batch-report "bash -c '$(cat "$out/common.cmd") --report $out/page.html 2>/dev/null'" \
    -n quenlor-batch-report-by-parameter "bash -c '$(cat "$out/common.cmd") --report $out/by.html --by 1 2>/dev/null'" \
    -n quenlor-batch-print "bash -c '$(cat "$out/common.cmd") --print > /dev/null'"
