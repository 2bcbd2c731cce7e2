#!/usr/bin/env bash
# The bounds on outside input, measured: a study refused by its characters
# (20,000 loops of a 120 kB value), one-at-a-time refused by its count (3,000
# rows of 100,001 values each), and --status / --status --pending of a
# 1,000,000-job split folder, side by side with the least any reader of that
# job list does (mawk counting its lines).
# Time and peak memory of each. Uses QUENLOR_BENCH_BUILD as it is when it
# exists (any build type), else configures a Release build there.
set -euo pipefail
. "$(dirname "$0")/batch-common.sh"
bench_batch_setup hardening

printf 'rea ses a.ses\nrea ses b.ses\n' >"$out/two.ses"
head -c 120000 /dev/zero | tr '\0' v >"$out/value.txt"
big=$(cat "$out/value.txt")
{
    for r in $(seq 3000); do printf 'rea ses f%d.ses\n' "$r"; done
} >"$out/rows.ses"
oat=(--print --one-at-a-time)
for r in $(seq 3000); do oat+=(--vary "$r=1:100001:1"); done
printf '%q ' "${oat[@]}" "$out/rows.ses" >"$out/oat.args"

# A split of 1,000,000 jobs (1,000 directories x 1,000 loops); 10,000 of them
# have a status, every tenth of those failed.
jobs=$out/jobs
mkdir -p "$jobs/status" "$jobs/logs"
mawk 'BEGIN { print "index\tdirectory\tloop\tfile"; for (i = 1; i <= 1000000; i++)
    printf "%d\t/data/run%04d\t%d\t%07d.ses\n", i, int((i - 1) / 1000), (i - 1) % 1000 + 1, i }' >"$jobs/jobs.tsv"
(cd "$jobs/status" && mawk 'BEGIN { for (i = 1; i <= 10000; i++) {
    f = sprintf("%d", i); printf "%d\nstarted 2026-01-02T03:04:05Z\nended 2026-01-02T03:05:00Z\n", (i % 10 ? 0 : 3) > f; close(f) } }')

peak "study of 2.4 GB refused" "$batch" --print --vary "1=1:20000:1" --vary "2=$big" "$out/two.ses"
peak "one-at-a-time of 300,003,000 loops refused" bash -c "$batch $(cat "$out/oat.args")"
peak "--status, 1,000,000 jobs" "$batch" --status "$jobs"
peak "--status --pending, 1,000,000 jobs" "$batch" --status "$jobs" --pending
peak "mawk over jobs.tsv" mawk -F '\t' 'NR > 1 { n++ } END { print n }' "$jobs/jobs.tsv"

hyperfine --warmup 1 --runs "${RUNS:-5}" -i \
    -n "status" "$batch --status $jobs" \
    -n "status, pending" "$batch --status $jobs --pending" \
    -n "mawk over jobs.tsv" "mawk -F '\t' 'NR > 1 { n++ } END { print n }' $jobs/jobs.tsv" \
    -n "study refused" "$batch --print --vary 1=1:20000:1 --vary 2=$big $out/two.ses" \
    -n "one-at-a-time refused" "bash -c '$batch $(cat "$out/oat.args")'"
