#!/usr/bin/env bash
# Large recorded-style sessions side by side with their anchors, one row each:
#  1. --list of 1,000,000 lines against the awk split and the awk parse
#     (target: at most 2x the split; peak memory at most 3x the file);
#  2. the window opening 100,000 lines until idle (target: 0.5 s CPU, first
#     paint of the Looper Table within 0.2 s);
#  3. --print of a 10,000,000-line run against the plain C++ writer
#     (target: at most 1.5x);
#  4. the hosted run with barriers: bench/hosted-barrier.sh;
#  5. --save-session against --list of the same file (target: at most 1.5x;
#     peak memory at most 3x the file);
# then how --list and --save-session grow over 10k, 100k and 1M lines.
# ROWS picks rows (default "1 2 3 4 5 growth"); RUNS the hyperfine runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The shared workloads and anchors lie beside the project.
anchors=${QUENLOR_BENCH_ANCHORS:-$root/../shared/bench}
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/large
rows=${ROWS:-1 2 3 4 5 growth}
runs=${RUNS:-5}
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-batch quenlor-bench-window >/dev/null
bin=$build/bin
export USERPROFILE=$out/profile
mkdir -p "$USERPROFILE"

gen() { # LINES -> directory of the generated session (made once)
    local dir=$out/s$1
    [ -f "$dir/meta.json" ] || python3 "$anchors/gen_session.py" --lines "$1" --loops 10 --dirs 10 --seed 1 \
        --out "$dir" >/dev/null
    echo "$dir"
}
peak() { # label command... : user+system seconds and peak resident size
    local label=$1
    shift
    /usr/bin/time -f "$label: %U s user, %S s system, %e s wall, peak %M KB" "$@" >/dev/null
}
has() { [[ " $rows " == *" $1 "* ]]; }
window() { # LINES: the window opening that session, three times (settings beside the program)
    local dir
    dir=$(gen "$1")
    mkdir -p "$out/window$1/xml"
    cp "$bin/quenlor-bench-window" "$out/window$1/"
    cp "$dir/Setting.xml" "$out/window$1/xml/"
    for i in 1 2 3; do
        echo "$1 lines: $(QT_QPA_PLATFORM=offscreen "$out/window$1/quenlor-bench-window" "$dir/session.ses" 2>/dev/null)"
    done
}

big=$(gen 1000000)
mid=$(gen 100000)
batch=("$bin/quenlor-batch" --settings "$big/Setting.xml")
echo "1,000,000 lines: $(stat -c %s "$big/session.ses") bytes"

if has 1; then
    echo "== --list of 1,000,000 lines"
    hyperfine --warmup 1 --runs "$runs" \
        -n awk-split "mawk -f $anchors/split.awk $big/session.ses" \
        -n awk-parse "mawk -f $anchors/parse.awk $big/rules.tsv $big/session.ses" \
        -n quenlor-list "${batch[*]} --list $big/session.ses"
    peak quenlor-list "${batch[@]}" --list "$big/session.ses"
fi

if has 2; then
    echo "== the window opening 100,000 lines"
    window 100000
fi

if has 3; then
    echo "== --print of a 10,000,000-line run"
    g++ -O2 -std=c++17 -o "$out/runwrite" "$anchors/runwrite.cpp"
    awk -F'\t' 'BEGIN { printf "Variable"; for (k = 1; k <= 10; k++) printf ",Loop %d", k; print "" }' \
        /dev/null > "$out/loops.csv"
    sed 's/^/,/' "$mid/loops.csv" >> "$out/loops.csv"
    dirs=()
    while IFS= read -r d; do dirs+=(--dir "$d"); done < "$mid/dirs.txt"
    print=("$bin/quenlor-batch" --settings "$mid/Setting.xml" --print --loops "$out/loops.csv" "${dirs[@]}"
           "$mid/session.ses")
    "${print[@]}" > "$out/print.out"
    "$out/runwrite" "$mid/template.ses" "$mid/values.tsv" "$mid/dirs.txt" 10 STARTED > "$out/runwrite.out"
    if cmp <(tail -n +2 "$out/print.out") <(tail -n +2 "$out/runwrite.out"); then
        echo "same bytes from line 2: $(stat -c %s "$out/print.out") bytes"
    fi
    rm -f "$out/print.out" "$out/runwrite.out"
    printf '%q ' "${print[@]}" > "$out/print.cmd"
    hyperfine --warmup 1 --runs "$runs" \
        -n runwrite "$out/runwrite $mid/template.ses $mid/values.tsv $mid/dirs.txt 10 STARTED > /dev/null" \
        -n quenlor-print "$(cat "$out/print.cmd") > /dev/null"
    # Processor time of single runs, side by side: the steadier figure on a busy machine.
    for i in 1 2 3; do
        peak runwrite "$out/runwrite" "$mid/template.ses" "$mid/values.tsv" "$mid/dirs.txt" 10 STARTED
        peak quenlor-print "${print[@]}"
    done
fi

if has 4; then
    echo "== hosted run with barriers"
    "$root/bench/hosted-barrier.sh"
fi

if has 5; then
    echo "== --save-session of 1,000,000 lines"
    hyperfine --warmup 1 --runs "$runs" \
        -n quenlor-list "${batch[*]} --list $big/session.ses" \
        -n quenlor-save "${batch[*]} --save-session $out/saved.ses $big/session.ses"
    peak quenlor-save "${batch[@]}" --save-session "$out/saved.ses" "$big/session.ses"
    rm -f "$out/saved.ses"
fi

if has growth; then
    echo "== growth"
    for n in 10000 100000 1000000; do
        dir=$(gen $n)
        peak "--list $n" "$bin/quenlor-batch" --settings "$dir/Setting.xml" --list "$dir/session.ses"
        peak "--save-session $n" "$bin/quenlor-batch" --settings "$dir/Setting.xml" --save-session "$out/saved.ses" \
            "$dir/session.ses"
        peak "mawk split $n" mawk -f "$anchors/split.awk" "$dir/session.ses"
    done
    rm -f "$out/saved.ses"
    for n in 10000 100000 1000000; do
        window $n
    done
fi
