#!/usr/bin/env bash
# Photographs the Numbers view of an optimisation under a virtual X server,
# into docs/optimise-best.png: the Branin function, evaluated by the model
# stand-in, minimised from eight Latin hypercube loops in rounds of two
# proposed loops (quenlor-batch --propose, then --run-jobs of the loops).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BUILD_DIR:-$root/build}
cmake --build "$build" -j2 --target quenlor-batch model-standin quenlor-bench-results >/dev/null
bin=$build/bin
settings=$bin/model-standin.xml
work=$(mktemp -d)
display=:$((90 + RANDOM % 400))
trap 'rm -rf "$work"' EXIT

printf '%s\n' "set x1 0.000" "set x2 0.000" "mod branin" "wri txt out/result.txt" > "$work/branin.ses"
vary=(--vary x1=-5.000:10.000 --vary x2=0.000:15.000 --vary "txt=out/{loop:03}.txt")
batch() {
    (cd "$work" && HOME="$work" USERPROFILE="$work" QT_QPA_PLATFORM=offscreen \
        "$bin/quenlor-batch" --settings "$settings" --response y=txt "$@")
}
run() { # folder, then what gives the loops
    local folder=$1
    shift
    batch "$@" --exe "$bin/model-standin" --run-jobs -j 2 --jobs-dir "$folder" branin.ses >/dev/null
}
run round00 --lhs 8 "${vary[@]}"
for round in $(seq 1 11); do
    previous=$(printf 'round%02d' $((round - 1)))
    batch --propose 2 --minimize y "${vary[@]}" "$previous" > "$work/next.csv" 2>/dev/null
    run "$(printf 'round%02d' "$round")" --loops next.csv
done

Xvfb "$display" -screen 0 1200x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb"; rm -rf "$work"' EXIT
sleep 1
DISPLAY="$display" HOME="$work" "$bin/quenlor-bench-results" best "$settings" "$work/round11" y &
app=$!
sleep 4
# The toolbars and the Numbers view; the picture pane below is empty.
DISPLAY="$display" import -window root -trim +repage -crop 1100x466+0+0 +repage "$root/docs/optimise-best.png"
kill "$app"
wait "$app" || true
