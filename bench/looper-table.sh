#!/usr/bin/env bash
# The Looper Table on its model, side by side with quenlor-batch --list of
# the same files, in one hyperfine run:
#  1. the window opening a GUI state file of 10,000 loops of files/example.ses
#     until idle (goal: at most 3x --list);
#  2. the window opening a 100,000-line session until idle (goal: at most 2.5x --list);
# then the CPU time of Generate Loops making a 10,000-loop grid (goal: 0.3 s)
# and the peak memory of the window and --list for the 10,000-loop file
# (goal: at most 3x), and the longest frame while the table scrolls across
# the 10,000 loops (goal: none over 50 ms). With LARGE=1, also the window
# and --list on a 1,000,000-line session (goal: the window within 2 s).
# RUNS sets the hyperfine runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
anchors=${QUENLOR_BENCH_ANCHORS:-$root/../shared/bench}
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/looper
runs=${RUNS:-5}
mkdir -p "$out"
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-batch quenlor-bench-window quenlor-bench-state >/dev/null
bin=$build/bin
settings=$root/src/xml/Setting.xml
export USERPROFILE=$out/profile QT_QPA_PLATFORM=offscreen
mkdir -p "$USERPROFILE"

# The window bench reads Setting.xml beside it, as the program does.
place() { # DIR SETTINGS: a copy of the window bench with these settings
    mkdir -p "$1/xml"
    cp "$bin/quenlor-bench-window" "$1/"
    cp "$2" "$1/xml/Setting.xml"
}
"$bin/quenlor-bench-state" make "$settings" "$root/files/example.ses" 10000 0 "$out/study10k.sesb" study
place "$out/example" "$settings"
session=$out/s100000
[ -f "$session/meta.json" ] || python3 "$anchors/gen_session.py" --lines 100000 --loops 10 --dirs 10 --seed 1 \
    --out "$session" >/dev/null
place "$out/s100k" "$session/Setting.xml"

hyperfine --warmup 1 --runs "$runs" -N \
    -n "window 10k loops" "$out/example/quenlor-bench-window $out/study10k.sesb" \
    -n "list 10k loops" "$bin/quenlor-batch --settings $settings --list $out/study10k.sesb" \
    -n "window 100k lines" "$out/s100k/quenlor-bench-window $session/session.ses" \
    -n "list 100k lines" "$bin/quenlor-batch --settings $session/Setting.xml --list $session/session.ses"

peak() { # label command...: user+system seconds and peak resident size
    local label=$1
    shift
    /usr/bin/time -f "$label: %U s user, %S s system, peak %M KB" "$@" >/dev/null
}
for i in 1 2 3; do
    peak "window 10k loops" "$out/example/quenlor-bench-window" "$out/study10k.sesb"
    peak "--list 10k loops" "$bin/quenlor-batch" --settings "$settings" --list "$out/study10k.sesb"
    "$out/example/quenlor-bench-window" --generate "$root/files/example.ses"
    "$out/example/quenlor-bench-window" --scroll "$out/study10k.sesb"
done

if [ "${LARGE:-}" = 1 ]; then
    large=$out/s1000000
    [ -f "$large/meta.json" ] || python3 "$anchors/gen_session.py" --lines 1000000 --loops 10 --dirs 10 --seed 1 \
        --out "$large" >/dev/null
    place "$out/s1m" "$large/Setting.xml"
    for i in 1 2; do
        peak "window 1M lines" "$out/s1m/quenlor-bench-window" "$large/session.ses"
        peak "--list 1M lines" "$bin/quenlor-batch" --settings "$large/Setting.xml" --list "$large/session.ses"
    done
fi
