#!/usr/bin/env bash
# Bounded inputs: each hostile input at two or three sizes, with wall time and
# peak memory (/usr/bin/time). Doubling the input should about double both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
out=$root/bench/out/inputs
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-inputs >/dev/null
bench=$build/bin/quenlor-bench-inputs
delivered=$root/src/xml/Setting.xml

# A rule that takes every word from 3 on, however many the command has.
wide=$out/wide.xml
printf '<s><CMD><ENTRY cmd="all"><CHECK checkvalue="w" checkindex="2" varname="2" varvalue="3-2000000000"/></ENTRY></CMD></s>\n' >"$wide"

run() { # name, then the bench arguments
    local name=$1
    shift
    local t
    t=$( { /usr/bin/time -f '%e s %M KB' "$bench" "$@" >"$out/$name.out"; } 2>&1 )
    printf '%-28s %-18s %s\n' "$name" "$t" "$(cat "$out/$name.out")"
}

for n in 100000 200000 400000; do
    f=$out/settings-commands-$n.xml
    [ -f "$f" ] || awk -v n="$n" 'BEGIN { printf "<s><CMD>"; for (i = 0; i < n; i++)
        printf "<ENTRY cmd=\"c%d\"><CHECK checkvalue=\"v\" checkindex=\"2\" varname=\"2\" varvalue=\"3-2000000000\"/></ENTRY>\n", i;
        print "</CMD></s>" }' >"$f"
    run "settings $n commands" settings "$f"
    f=$out/settings-entries-$n.xml
    [ -f "$f" ] || awk -v n="$n" 'BEGIN { printf "<s><CMD>"; for (i = 0; i < n; i++)
        printf "<ENTRY cmd=\"rea\"><CHECK checkvalue=\"k%d\"/></ENTRY>\n", i; print "</CMD></s>" }' >"$f"
    run "settings $n entries of one" settings "$f"
    f=$out/settings-deep-$n.xml
    [ -f "$f" ] || awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "<a>"; print "" }' >"$f"
    run "settings nested $n deep" settings "$f"
done

for n in 200000 400000 800000; do
    f=$out/quote-$n.ses
    [ -f "$f" ] || awk -v n="$n" 'BEGIN { printf "rea ses \x27open"; for (i = 0; i < n; i++) printf " w"; print "" }' >"$f"
    run "unclosed quote, $n words" session "$delivered" "$f"
    f=$out/parts-$n.ses
    [ -f "$f" ] || awk -v n="$n" 'BEGIN { printf "rea ses a"; for (i = 0; i < n; i++) printf ";rea ses b"; print "" }' >"$f"
    run "$n ; parts" session "$delivered" "$f"
done

for mb in 10 20; do
    f=$out/line-$mb.ses
    [ -f "$f" ] || awk -v n=$((mb * 1024 * 1024 / 8)) 'BEGIN { printf "all w"; for (i = 0; i < n; i++) printf " v%06d", i % 1000000; print "" }' >"$f"
    run "${mb} MB line, every word a value" session "$wide" "$f"
    f=$out/bytes-$mb.ses
    [ -f "$f" ] || head -c $((mb * 1024 * 1024)) /dev/urandom | tr '\n' '\0' | sed 's/^/rea ses /' >"$f"
    run "${mb} MB of NUL and bad UTF-8" session "$delivered" "$f"
done
