#!/usr/bin/env bash
# Photographs the Results window on a small study run with the Animator
# stand-in (two run directories by three loops, one picture taken away so a
# missing cell shows) under a virtual X server, into docs/results-window.png;
# the same laid out by a parameter (docs/results-by-parameter.png), the Runs
# window after the study ran as jobs (docs/runs-window.png) and Generate Loops
# drawing a Sobol sample (docs/study-sobol.png), and the Numbers view of a
# number each job wrote, a click on a point having picked that job's line and
# pictures (docs/results-numbers-pick.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BUILD_DIR:-$root/build}
cmake --build "$build" -j2 --target quenlor-batch animator-standin quenlor-bench-results >/dev/null
bin=$build/bin
settings=$root/src/xml/Setting.xml
study=$(mktemp -d)
display=:$((90 + RANDOM % 400))
trap 'rm -rf "$study"' EXIT

mkdir -p "$study/front" "$study/side"
printf '%s\n' "tit tex Run A" "vie zoo 1.0" "wri png pictures/frame_a.png" "wri avi movies/crash_a.avi" \
    > "$study/study.ses"
vary=(--zip --vary "1=Run A, Run B, Run C" --vary "2=1.0, 1.5, 2.0"
      --vary "3=pictures/frame_a.png, pictures/frame_b.png, pictures/frame_c.png"
      --vary "4=movies/crash_a.avi, movies/crash_b.avi, movies/crash_c.avi")
dirs=(--dir "$study/front" --dir "$study/side")
"$bin/quenlor-batch" --settings "$settings" "${vary[@]}" --list "$study/study.ses" > "$study/loops.csv"
(cd "$study" && HOME="$study" USERPROFILE="$study" ANIMATOR_STANDIN_KEEP="$study/kept" \
    QT_QPA_PLATFORM=offscreen "$bin/quenlor-batch" --settings "$settings" --exe "$bin/animator-standin" \
    --no-pause --loops "$study/loops.csv" "${dirs[@]}" "$study/study.ses")
# The stand-in goes on after the run has started it.
for _ in $(seq 100); do
    [ -f "$study/side/movies/crash_c.avi" ] && break
    sleep 0.2
done
sleep 0.5
rm "$study/side/pictures/frame_b.png"

Xvfb "$display" -screen 0 1100x950x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb"; rm -rf "$study"' EXIT
sleep 1
shoot() { # picture, then the command to photograph
    local picture=$1
    shift
    DISPLAY="$display" HOME="$study" "$@" &
    local app=$!
    sleep 4
    DISPLAY="$display" import -window root -trim +repage "$root/docs/$picture"
    kill "$app"
    wait "$app" || true
}
show=("$bin/quenlor-bench-results" show "$settings" "$study/study.ses" "$study/loops.csv" "$study/front" "$study/side")
shoot results-window.png "${show[@]}"
# The number each job wrote, as a model beside Animator would.
energy=(12.5 15.1 19.8 11.9 16.4 21.2)
k=0
for d in front side; do
    mkdir -p "$study/$d/numbers"
    for loop in 1 2 3; do
        printf 'energy %s\n' "${energy[$k]}" > "$study/$d/numbers/$loop.txt"
        k=$((k + 1))
    done
done
shoot results-numbers-pick.png "${show[@]}" --response 'energy=numbers/{loop}.txt' --pick 2
# Run directories down, the zoom (table row 2) across.
shoot results-by-parameter.png "${show[@]}" --by -1,1

# Two runs in the store: the study, then its front directory again.
for d in "$study/front" "$study/side"; do
    (cd "$study" && HOME="$study" USERPROFILE="$study" QT_QPA_PLATFORM=offscreen "$bin/quenlor-batch" \
        --settings "$settings" --exe "$bin/animator-standin" --no-pause --loops "$study/loops.csv" \
        --dir "$d" --run-jobs -j 2 "$study/study.ses" >/dev/null 2>&1) || true
    sleep 1
done
shoot runs-window.png "$bin/quenlor-bench-results" runs "$study/.quenlor/runs"
shoot study-sobol.png "$bin/quenlor-bench-results" sobol
