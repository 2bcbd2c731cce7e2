#!/usr/bin/env bash
# quenlor-batch --table over 100,000 jobs (100 run directories x 1,000 loops),
# each job's result file holding one number: goal, within 3x of cat reading
# the same files. The files are made once and kept in bench/out/table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/table
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-batch model-standin >/dev/null
bin=$build/bin
export USERPROFILE=$out/profile
mkdir -p "$USERPROFILE"

printf '%s\n' "set x1 0" "mod ishigami" "wri txt out/0001.txt" > "$out/study.ses"
if [ ! -f "$out/made" ]; then
    for d in $(seq -f "%03g" 1 100); do
        mkdir -p "$out/runs/d$d/out"
        awk -v dir="$out/runs/d$d/out" -v d="$d" 'BEGIN {
            for (k = 1; k <= 1000; k++) {
                f = sprintf("%s/%04d.txt", dir, k)
                printf "step 1 time 0.25\nresult %.15g\n", sin(d * 1000 + k) > f
                close(f)
            }
        }'
    done
    find "$out/runs" -name '*.txt' | sort > "$out/files.txt"
    touch "$out/made"
fi
dirs=()
for d in $(seq -f "%03g" 1 100); do dirs+=(--dir "$out/runs/d$d"); done
args=(--settings "$bin/model-standin.xml" --vary "x1=1:1000:1" --response "y=out/{loop:04}.txt"
      "${dirs[@]}" --table "$out/table.csv" "$out/study.ses")

"$bin/quenlor-batch" "${args[@]}"
echo "table: $(($(wc -l < "$out/table.csv") - 1)) jobs, $(grep -c ',done$' "$out/table.csv") done"

printf '%q ' "$bin/quenlor-batch" "${args[@]}" > "$out/table.cmd"
hyperfine --warmup 1 --runs ${RUNS:-10} \
    -n quenlor-batch-table "bash -c '$(cat "$out/table.cmd")'" \
    -n cat-of-the-files "bash -c 'xargs cat < $out/files.txt > /dev/null'"
/usr/bin/time -v "$bin/quenlor-batch" "${args[@]}" 2>&1 | grep -E 'Maximum resident|Elapsed'
