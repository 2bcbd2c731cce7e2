#!/usr/bin/env bash
# Splits a set-up into jobs and runs them on a real engine, with the command
# lines the split folder's submit.txt gives:
#   cluster.sh slurm|parallel QUENLOR_BATCH ANIMATOR_STANDIN
# One run directory fails at first; --status and --pending must say so, and a
# second submission of what is pending must finish the study.
# "slurm" starts a single-node Slurm of its own (munged, slurmctld, slurmd) in a
# temporary folder and stops it again. Exit 77: skipped, with the reason.
set -euo pipefail
mode=$1
batch=$2
standin=$3

# shellcheck source=services.sh
. "$(dirname "$0")/services.sh"

if [ "$mode" = slurm ]; then
    start_slurm
else
    command -v parallel >/dev/null || skip "GNU parallel is not installed (package parallel)"
fi

# Three run directories (one with a blank in its name) by two loops.
mkdir -p "$work/run a" "$work/run b" "$work/run c" "$work/bin"
printf 'rea ses a.ses\nx\n' >"$work/case.ses"
printf 'Variable,Loop 1,Loop 2\n1. ses,one.ses,two.ses\n' >"$work/loops.csv"
wrapper=$work/bin/animator
cat >"$wrapper" <<EOF
#!/bin/sh
if grep -q "run b" "\$2"; then echo "animator: cannot run in run b" >&2; exit 3; fi
exec '$standin' "\$@"
EOF
chmod +x "$wrapper"
out="$work/jobs 100%"
export ANIMATOR_STANDIN_KEEP=$work/kept
export PATH="$(dirname "$batch"):$PATH"

"$batch" --split "$out" --exe "$wrapper" --no-pause --loops "$work/loops.csv" \
    --dir "$work/run a" --dir "$work/run b" --dir "$work/run c" "$work/case.ses" || fail "--split failed"

# A line of submit.txt, by what it starts with, as the user would copy it.
command_line() {
    grep -m1 "^$1" "$out/submit.txt" || fail "submit.txt has no line starting with $1"
}
submit() { # $1: first or again
    if [ "$mode" = slurm ]; then
        local line
        if [ "$1" = first ]; then line=$(command_line "sbatch '"); else line=$(command_line "sbatch --array="); fi
        sh -c "${line/sbatch /sbatch --wait }" >"$work/submit.out" 2>&1 || return 1
    else
        sh -c "$(command_line "seq ")" >"$work/submit.out" 2>&1 || return 1
    fi
}
status_of() { head -n 1 "$out/status/$1"; }
expect_status() { # $1: exit code wanted, $2...: arguments
    local want=$1 got=0
    shift
    "$batch" --status "$out" "$@" >"$work/status.out" 2>&1 || got=$?
    [ "$got" = "$want" ] || fail "--status $* exited $got, not $want: $(cat "$work/status.out")"
}

if submit first; then fail "the first submission reported success although run b fails"; fi
for i in 1 2 5 6; do
    [ "$(status_of $i)" = 0 ] || fail "job $i: status $(status_of $i)"
    grep -q '^started 2' "$out/status/$i" && grep -q '^ended 2' "$out/status/$i" || fail "job $i: no times"
    grep -q "kept" "$out/logs/$i.log" || fail "job $i: log without the stand-in's words"
    cmp -s "$out/000$i.ses" "$work/kept/000$i.ses" || fail "job $i: the stand-in did not receive 000$i.ses"
done
for i in 3 4; do
    [ "$(status_of $i)" = 3 ] || fail "job $i: status $(status_of $i), not 3"
    grep -q "cannot run in run b" "$out/logs/$i.log" || fail "job $i: log without the failure"
done
grep -q "^opt cdi '$work/run c'$" "$out/0006.ses" || fail "0006.ses is not for run c"
grep -q "^rea ses two.ses$" "$out/0006.ses" || fail "0006.ses is not loop 2"
if [ "$mode" = slurm ]; then
    [ "$(ls "$out/logs" | grep -c '^slurm-.*\.out$')" = 6 ] || fail "Slurm did not write one output per task"
else
    [ "$(wc -l <"$out/parallel.joblog")" = 7 ] || fail "the joblog does not hold six jobs"
fi

expect_status 1
grep -qx "3	$work/run b	1	failed (exit 3)" "$work/status.out" || fail "--status: $(cat "$work/status.out")"
grep -qx "6 jobs: 4 done, 2 failed, 0 running, 0 not run" "$work/status.out" || fail "--status summary"
expect_status 1 --pending
[ "$(cat "$work/status.out")" = "3-4" ] || fail "--pending: $(cat "$work/status.out")"

# Mend the executable; only what is pending runs again.
cat >"$wrapper" <<EOF
#!/bin/sh
exec '$standin' "\$@"
EOF
rm -rf "$work/kept"
submit again || fail "the second submission failed: $(cat "$work/submit.out")"
[ "$(ls "$work/kept")" = "$(printf '0003.ses\n0004.ses')" ] || fail "ran again: $(ls "$work/kept")"
expect_status 0
grep -qx "6 jobs: 6 done, 0 failed, 0 running, 0 not run" "$work/status.out" || fail "$(cat "$work/status.out")"
expect_status 0 --pending
[ ! -s "$work/status.out" ] || fail "--pending printed $(cat "$work/status.out") with nothing pending"

# A job stopped by a signal is failed, never done.
if [ "$mode" = parallel ]; then
    printf '#!/bin/sh\nexec sleep 30\n' >"$wrapper"
    "$out/run_one.sh" 1 &
    job=$!
    for _ in $(seq 50); do
        [ "$(status_of 1)" = running ] && break
        sleep 0.1
    done
    [ "$(status_of 1)" = running ] || fail "a running job shows $(status_of 1)"
    kill -TERM "$job"
    wait "$job" || true
    [ "$(status_of 1)" = 143 ] || fail "a stopped job shows $(status_of 1)"
    expect_status 1 --pending
    [ "$(cat "$work/status.out")" = 1 ] || fail "--pending after a stop: $(cat "$work/status.out")"
fi
echo "PASS: $mode"
