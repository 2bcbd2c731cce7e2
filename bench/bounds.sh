#!/usr/bin/env bash
# Bounds on studies and their pages, measured: --report --by of a zip of 6,000
# distinct values per row and of --lhs 10000 by two sampled rows (beside the
# plain page of the same set-up, the anchor), the coverage figure of --sobol
# 4096 over 2,400 rows (--print beside --list, which no longer computes it),
# and the refusals: a sampled study past the characters, --extend past the
# loops, -j past its cap (beside loading the same session alone).
# Uses QUENLOR_BENCH_BUILD as it is when it exists (any build type), else
# configures a Release build there.
set -euo pipefail
. "$(dirname "$0")/batch-common.sh"
bench_batch_setup bounds

printf '%s\n' "tit tex 1" "vie zoo 1.2" "wri png pictures/p.png" >"$out/s.ses"
zip=(--zip --vary "1=1:6000:1" --vary "2=0.001:6.000:0.001" "$out/s.ses")
lhs=(--lhs 10000 --vary "1=0.0000:1.0000" --vary "2=log:1.0000:100.0000" "$out/s.ses")
head -c 100000 /dev/zero | tr '\0' v >"$out/value.txt"
big=$(cat "$out/value.txt")
"$batch" --list --random 100000 --vary "2=0.0:1.0" "$out/s.ses" >"$out/loops.csv"
{
    for r in $(seq 2400); do printf 'rea ses f%d.ses\n' "$r"; done
} >"$out/rows.ses"
sobol=(--sobol 4096)
for r in $(seq 2400); do sobol+=(--vary "$r=0.0000:1.0000"); done
printf '%q ' "${sobol[@]}" "$out/rows.ses" >"$out/sobol.args"

peak "zip 6000, plain page (anchor)" "$batch" --report "$out/plain.html" "${zip[@]}"
peak "zip 6000, --by 1,2" "$batch" --report "$out/by.html" --by 1,2 "${zip[@]}"
echo "pages: plain $(stat -c %s "$out/plain.html") bytes, by $(stat -c %s "$out/by.html") bytes"
peak "lhs 10000, plain page (anchor)" "$batch" --report "$out/plain.html" "${lhs[@]}"
peak "lhs 10000, --by 1,2" "$batch" --report "$out/by.html" --by 1,2 "${lhs[@]}"
peak "sobol 4096 x 2400 rows, --list (anchor)" bash -c "$batch --list $(cat "$out/sobol.args")"
peak "sobol 4096 x 2400 rows, --print with coverage" bash -c "$batch --print $(cat "$out/sobol.args")"
peak "loading the session alone (anchor)" "$batch" --list "$out/s.ses"
peak "--random 100000 of a 100 kB category refused" "$batch" --list --random 100000 --vary "2=$big" "$out/s.ses"
peak "--extend 100000 past 100000 loops refused" "$batch" --list --loops "$out/loops.csv" --random 100000 --extend 100000 --vary "2=0.0:1.0" "$out/s.ses"
peak "-j 2000000000 refused" "$batch" --run-jobs -j 2000000000 --exe /bin/true "$out/s.ses"

hyperfine --warmup 1 --runs "${RUNS:-5}" -i \
    -n "zip 6000, plain page" "$batch --report $out/plain.html ${zip[*]}" \
    -n "zip 6000, --by 1,2" "$batch --report $out/by.html --by 1,2 ${zip[*]}" \
    -n "lhs 10000, plain page" "$batch --report $out/plain.html ${lhs[*]}" \
    -n "lhs 10000, --by 1,2" "$batch --report $out/by.html --by 1,2 ${lhs[*]}" \
    -n "session alone" "$batch --list $out/s.ses" \
    -n "extend refused" "$batch --list --loops $out/loops.csv --random 100000 --extend 100000 --vary 2=0.0:1.0 $out/s.ses" \
    -n "seats refused" "$batch --run-jobs -j 2000000000 --exe /bin/true $out/s.ses"
