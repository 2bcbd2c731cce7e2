#!/usr/bin/env bash
# quenlor-batch --run-jobs against GNU parallel starting the same Animator
# command on each job file of the same split, side by side:
#  1. 1,000 jobs (1,000 loops of a 20-line session), /bin/true as Animator, at
#     -j 2: wall time, and quenlor-batch's own CPU per job (its children's left
#     out). Targets: no more wall time than parallel (aim: half); at most 1 ms
#     of our own CPU per job.
#  2. 8 jobs of the stand-in taking 1 s each at -j 2: within 1.25 x 4 s, and
#     never more than 2 at once (from the stand-in's record of its starts and
#     ends).
# The workload generator is taken from ../shared/bench beside the project, or
# from QUENLOR_BENCH_ANCHORS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/runjobs
rm -rf "$out"
mkdir -p "$out"
if [ -z "${QUENLOR_BENCH_BUILD:-}" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target quenlor-batch animator-standin >/dev/null
fi
bin=$build/bin
export USERPROFILE=$out/profile
mkdir -p "$USERPROFILE"
trap 'rm -rf "$out/split" "$out/jobs" "$out/gen" "$out/profile"' EXIT

anchors=${QUENLOR_BENCH_ANCHORS:-$root/../shared/bench}
python3 "$anchors/gen_session.py" --lines 20 --loops 1000 --dirs 1 --seed 1 --out "$out/gen" >/dev/null
{
    printf 'Variable'
    for k in $(seq 1000); do printf ',Loop %d' "$k"; done
    echo
    sed 's/^/,/' "$out/gen/loops.csv"
} >"$out/loops.csv"
args=(--settings "$out/gen/Setting.xml" --loops "$out/loops.csv" "$out/gen/session.ses")
"$bin/quenlor-batch" --split "$out/split" --exe /bin/true "${args[@]}"
echo "split: $(ls "$out/split"/*.ses | wc -l) job files"

printf '%q ' "$bin/quenlor-batch" --run-jobs --jobs-dir "$out/jobs" -j 2 --exe /bin/true "${args[@]}" \
    >"$out/runjobs.cmd"
hyperfine --warmup "${WARMUP:-1}" --runs "${RUNS:-5}" --prepare "rm -rf $out/jobs" \
    -n "parallel -j 2" "ls $out/split/*.ses | parallel -j 2 /bin/true -s {}" \
    -n "run-jobs -j 2" "$(cat "$out/runjobs.cmd")" \
    --export-json "$out/hyperfine.json"

# Our own CPU: utime + stime of quenlor-batch alone, read while it is a zombie,
# before it is reaped, so its reaped children are not counted.
rm -rf "$out/jobs"
python3 - "$out/runjobs.cmd" <<'EOF'
import os, shlex, subprocess, sys, time
cmd = shlex.split(open(sys.argv[1]).read())
p = subprocess.Popen(cmd)
ticks = os.sysconf("SC_CLK_TCK")
own = None
while True:
    try:
        stat = open(f"/proc/{p.pid}/stat").read()
    except FileNotFoundError:
        break
    fields = stat[stat.rindex(")") + 2:].split()
    own = (int(fields[11]) + int(fields[12])) / ticks
    if fields[0] == "Z":
        break
    time.sleep(0.005)
p.wait()
print(f"--run-jobs own CPU: {own:.2f} s for 1000 jobs = {own:.3f} ms per job (exit {p.returncode})")
EOF

# Eight 1-second stand-in jobs on two seats.
printf 'standin sleep 1000\n' >"$out/sleep.ses"
printf '<setting><CMD><ENTRY cmd="standin"><CHECK checkvalue="sleep" checkindex="2" varname="2" varvalue="3"/></ENTRY></CMD></setting>\n' \
    >"$out/standin.xml"
export ANIMATOR_STANDIN_RECORD=$out/record ANIMATOR_STANDIN_NO_OUTPUTS=1 ANIMATOR_STANDIN_KEEP=$out/kept
export QT_QPA_PLATFORM=offscreen
rm -f "$out/record"
hyperfine --runs 3 --prepare "rm -rf $out/jobs" \
    -n "8 x 1 s stand-in, run-jobs -j 2" \
    "$bin/quenlor-batch $out/sleep.ses --settings $out/standin.xml --vary '1. sleep=1000,1000,1000,1000,1000,1000,1000,1000' --run-jobs --jobs-dir $out/jobs -j 2 --exe $bin/animator-standin"
python3 - "$out/record" <<'EOF'
import sys
events = []
for line in open(sys.argv[1]):
    what, ms, name, pid = line.split()
    events.append((int(ms), 1 if what == "start" else -1))
now = most = 0
for _, step in sorted(events, key=lambda e: (e[0], e[1])):
    now += step
    most = max(most, now)
print(f"stand-in: {sum(1 for e in events if e[1] == 1)} starts, at most {most} at once")
EOF
