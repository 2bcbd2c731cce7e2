#!/usr/bin/env bash
# A study submitted to a Slurm cluster over ssh, watched, rerun and fetched:
#   remote.sh QUENLOR_BATCH ANIMATOR_STANDIN
# Starts its own sshd on 127.0.0.1 (host and user keys made here) and a
# single-node Slurm with MaxArraySize=4; the "cluster" keeps the study in a
# folder of its own and the run directories under another prefix. Everything
# started is stopped by its pid. Exit 77: skipped, with the reason.
set -euo pipefail
batch=$(realpath "$1")
standin=$(realpath "$2")

# shellcheck source=services.sh
. "$(dirname "$0")/services.sh"
start_remote_cluster

# Two run directories by five loops; on the cluster they are under remote/,
# and the study goes to cluster-base/.
local_root=$work/local
remote_root=$work/remote
mkdir -p "$local_root/run a" "$local_root/run b" "$remote_root/run a" "$remote_root/run b" "$work/bin"
printf 'tit tex Title\nwri png pictures/p.png\n' >"$work/case.ses"
wrapper=$work/bin/animator
cat >"$wrapper" <<EOF
#!/bin/sh
if [ ! -e '$work/mended' ] && grep -q "run b" "\$2" && grep -q "L3" "\$2"; then
    echo "animator: cannot run L3 in run b" >&2
    exit 3
fi
EOF
cat >>"$wrapper" <<'EOF'
# The number the study's response reads: ten times the loop's.
dir=$(sed -n "s/^opt cdi '\(.*\)'$/\1/p" "$2")
k=$(sed -n 's/^tit tex .*L\([0-9]\).*/\1/p' "$2")
mkdir -p "$dir/numbers" && echo "n = $((k * 10))" >"$dir/numbers/$k.txt"
EOF
echo "exec '$standin' \"\$@\"" >>"$wrapper"
chmod +x "$wrapper"
export ANIMATOR_STANDIN_KEEP=$work/kept
setup=(--vary "1=L1, L2, L3, L4, L5" --vary "2=pictures/p1.png, pictures/p2.png, pictures/p3.png, pictures/p4.png, pictures/p5.png"
    --response "n=numbers/{loop}.txt" --zip --no-pause --dir "$local_root/run a" --dir "$local_root/run b" "$work/case.ses")
remote_opts=(--ssh-config "$sshdir/config" --path-map "$local_root=$remote_root" --exe "$wrapper")
# Off a terminal, as CI runs it: batch mode, no prompt.
exec </dev/null

# An unknown host key is refused, never taken.
out=$work/stranger
if "$batch" --submit "ssh:stranger:$work/cluster-base" "${remote_opts[@]}" --jobs-dir "$out" "${setup[@]}" \
    >"$work/submit.out" 2>&1; then
    fail "a host with an unknown key was accepted"
fi
grep -q "host key" "$work/submit.out" || fail "the unknown host key was not named: $(cat "$work/submit.out")"
grep -q stranger "$sshdir/known_hosts_empty" && fail "the unknown host key was stored"
[ "$(logins)" = 0 ] || fail "logged in to a host whose key is unknown"

# A run directory the path map does not cover is refused before anything is copied.
if "$batch" --submit "ssh:cluster:$work/cluster-base" --ssh-config "$sshdir/config" \
    --path-map "$work/elsewhere=/x" --exe "$wrapper" --jobs-dir "$work/unmapped" "${setup[@]}" >"$work/submit.out" 2>&1; then
    fail "an unmapped run directory was submitted"
fi
grep -q "does not translate the run directory $local_root/run a" "$work/submit.out" || fail "$(cat "$work/submit.out")"
[ ! -e "$work/cluster-base" ] || fail "something was copied for an unmapped run directory"

out=$work/study
"$batch" --submit "ssh:cluster:$work/cluster-base" "${remote_opts[@]}" --jobs-dir "$out" "${setup[@]}" \
    >"$work/submit.out" 2>&1 || fail "--submit failed: $(cat "$work/submit.out")"
grep -qx "10 jobs submitted in 3 arrays" "$work/submit.out" || fail "not split in 3 arrays: $(cat "$work/submit.out")"
remote_folder=$work/cluster-base/study
[ -f "$remote_folder/jobs.tsv" ] || fail "the study was not copied to $remote_folder"
grep -q "^opt cdi '$remote_root/run b'$" "$remote_folder/0006.ses" || fail "job 6 does not run in the mapped folder"

# An inline profile is none of the user's: it is named again to be used.
reach=(--cluster "ssh:cluster:$work/cluster-base" --ssh-config "$sshdir/config")
"$batch" --watch "$out" "${reach[@]}" --poll 10 >"$work/watch.out" 2>&1 && fail "--watch said all done with a failed job"
grep -q "10 jobs: 9 done, 1 failed" "$work/watch.out" || fail "--watch: $(cat "$work/watch.out")"
"$batch" --status "$out" >"$work/status.out" 2>&1 && fail "--status said all done"
grep -qx "8	$remote_root/run b	3	failed (exit 3)" "$work/status.out" || fail "--status: $(cat "$work/status.out")"
grep -q "cannot run L3" "$out/logs/8.log" || fail "the failed job's log did not come back"
[ "$(ls "$remote_folder"/logs/slurm-*.out | wc -l)" = 10 ] || fail "Slurm did not run one task per job"

touch "$work/mended"
"$batch" --resume "$out" "${reach[@]}" >"$work/resume.out" 2>&1 || fail "--resume failed: $(cat "$work/resume.out")"
grep -qx "1 job submitted again in 1 array" "$work/resume.out" || fail "--resume: $(cat "$work/resume.out")"
"$batch" --watch "$out" "${reach[@]}" --poll 10 >"$work/watch.out" 2>&1 || fail "--watch after the rerun: $(cat "$work/watch.out")"
grep -q "10 jobs: 10 done" "$work/watch.out" || fail "$(cat "$work/watch.out")"
"$batch" --status "$out" >/dev/null || fail "--status after the rerun"
"$batch" --cancel "$out" "${reach[@]}" >"$work/cancel.out" 2>&1 || fail "--cancel failed: $(cat "$work/cancel.out")"
grep -q "was queued or running on .*; nothing cancelled$" "$work/cancel.out" || fail "--cancel: $(cat "$work/cancel.out")"

for d in "run a" "run b"; do
    for k in 1 2 3 4 5; do
        [ -s "$out/results$remote_root/$d/pictures/p$k.png" ] || fail "picture $k of $d is not in the mirror"
    done
done
# The numbers the jobs wrote came back with the pictures.
"$batch" --table - "$out" >"$work/table.csv" 2>"$work/table.err" || fail "--table: $(cat "$work/table.err")"
for d in "run a" "run b"; do
    for k in 1 2 3 4 5; do
        grep -F "$local_root/$d,$k," "$work/table.csv" | grep -q ",$((k * 10)),done$" ||
            fail "--table has not the number of job $k of $d: $(cat "$work/table.csv")"
    done
done
"$batch" --report "$work/page.html" --jobs "$out" "${setup[@]}" >"$work/report.out" 2>&1 ||
    fail "--report did not find every picture: $(cat "$work/report.out")"
grep -q 'results' "$work/page.html" || fail "the page does not link into the mirror"

n=$(logins)
[ "$n" -ge 1 ] && [ "$n" -le 2 ] || fail "$n ssh logins, not one master connection"
echo "PASS: remote ($n ssh logins)"
