#!/usr/bin/env bash
# GUI state files: the largest set-up we plan for written and read back, and
# damaged files read by Quenlor and by the toolkit's plain inflate and DOM,
# with time and peak memory of each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/state
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-state >/dev/null
bench=$build/bin/quenlor-bench-state
settings=$root/src/xml/Setting.xml

# 20,000 lines of about 160 characters, every 20th with one value: 1,000 rows.
awk 'BEGIN {
    for (i = 1; i <= 20000; i++) {
        if (i % 20 == 0) printf "rea ses projects/crash/side_pole/sessions/part_%05d/load_case_setup_with_long_name_%05d.ses\n", i, i
        else printf "s[all][std]v[all][std]p[all][std]:pre rem 1-%d;opt ani fra %d;s[all]:set var del v%d;xcm vie clo;del slo all;s[all]:set var def case_name_%05d\n", i, i, i % 97, i
    }
}' > "$out/largest.ses"
"$bench" make "$settings" "$out/largest.ses" 200 5000 "$out/largest.sesb"
[ -f "$root/bench/out/large.ses" ] || "$root/bench/gen_session.sh" "$root/bench/out/large.ses" 1000000
# The parser's million-line session as content is past the cap: refused on writing.
rm -f "$out/million-lines.sesb"
"$bench" make "$settings" "$root/bench/out/large.ses" 1 0 "$out/million-lines.sesb" || true

for kind in bomb bomb-at-cap blanks-at-cap bomb-small-prefix huge-prefix no-inflate deep entities; do
    "$bench" damage "$kind" "$out/$kind.sesb"
done

# Program output, then wall time and peak memory, on one line.
measure() { { /usr/bin/time -f "| %e s wall, peak %M KiB" "$@" || true; } 2>&1 | tr '\n' ' '; }
for f in largest million-lines bomb bomb-at-cap blanks-at-cap bomb-small-prefix huge-prefix no-inflate deep entities; do
    file=$out/$f.sesb
    [ -f "$file" ] || continue
    printf '%-18s %8s bytes\n    quenlor: %s\n    toolkit: %s\n' "$f" "$(stat -c %s "$file")" \
        "$(measure "$bench" read "$file")" "$(measure timeout 60 "$bench" toolkit "$file")"
done
hyperfine --warmup 1 --runs 5 -N \
    -n read-largest "$bench read $out/largest.sesb" \
    -n read-bomb-at-cap "$bench read $out/bomb-at-cap.sesb" \
    -n read-blanks-at-cap "$bench read $out/blanks-at-cap.sesb" \
    -n read-deep "$bench read $out/deep.sesb"
