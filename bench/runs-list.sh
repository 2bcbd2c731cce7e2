#!/usr/bin/env bash
# quenlor-batch --runs over a store of 10 runs of 5,000 jobs each against one
# of 10 runs of 1 job each, side by side. Target: the large store takes at
# most twice the time of the small one. A third store holds the large runs
# with the counts taken out of their run.json, as older runs have them: what
# listing costs when every status is read.
# The runs are made for real (--run-jobs with /bin/true as Animator, the
# session from ../shared/bench's generator, or QUENLOR_BENCH_ANCHORS), once
# per size, then copied whole with their times; everything lives in a
# temporary folder that goes at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
if [ -z "${QUENLOR_BENCH_BUILD:-}" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target quenlor-batch >/dev/null
fi
bin=$build/bin
out=$root/bench/out/runs-list
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
anchors=${QUENLOR_BENCH_ANCHORS:-$root/../shared/bench}

# One real run of `jobs` jobs in the store of profile `name`, then 9 copies.
make_store() {
    local name=$1 jobs=$2
    python3 "$anchors/gen_session.py" --lines 20 --loops "$jobs" --dirs 1 --seed 1 --out "$work/gen-$name" \
        >/dev/null
    {
        printf 'Variable'
        for k in $(seq "$jobs"); do printf ',Loop %d' "$k"; done
        echo
        sed 's/^/,/' "$work/gen-$name/loops.csv"
    } >"$work/loops-$name.csv"
    mkdir -p "$work/$name"
    USERPROFILE=$work/$name "$bin/quenlor-batch" --settings "$work/gen-$name/Setting.xml" \
        --loops "$work/loops-$name.csv" "$work/gen-$name/session.ses" --run-jobs -j 2 --exe /bin/true
    local store=$work/$name/.quenlor/runs
    local first
    first=$(ls "$store")
    for k in $(seq 2 10); do cp -a "$store/$first" "$store/$first-copy$k"; done
}

make_store small 1
make_store large 5000
# Older runs: the same, without the counts (times kept, so nothing else differs).
mkdir -p "$work/older/.quenlor"
cp -a "$work/large/.quenlor/runs" "$work/older/.quenlor/runs"
for record in "$work"/older/.quenlor/runs/*/run.json; do
    python3 - "$record" <<'EOF'
import json, sys
path = sys.argv[1]
record = json.load(open(path))
record.pop("counts", None)
json.dump(record, open(path, "w"), indent=4)
EOF
done

for name in small large older; do
    echo "$name: $(USERPROFILE=$work/$name "$bin/quenlor-batch" --runs | head -1 | cut -f4)"
done
hyperfine --warmup "${WARMUP:-3}" --runs "${RUNS:-20}" \
    -n "10 runs x 1 job" "USERPROFILE=$work/small $bin/quenlor-batch --runs" \
    -n "10 runs x 5,000 jobs" "USERPROFILE=$work/large $bin/quenlor-batch --runs" \
    -n "10 runs x 5,000 jobs, no counts" "USERPROFILE=$work/older $bin/quenlor-batch --runs" \
    --export-json "$out/hyperfine.json"
python3 - "$out/hyperfine.json" <<'EOF'
import json, sys
r = [x["mean"] for x in json.load(open(sys.argv[1]))["results"]]
print(f"5,000 jobs per run against 1: {r[1] / r[0]:.2f}x (target: at most 2x); "
      f"without counts: {r[2] / r[0]:.2f}x")
EOF
