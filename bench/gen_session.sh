#!/usr/bin/env bash
# Writes a session file of LINES lines (default 1,000,000) in which every
# 50th line carries one variable value for the delivered "rea ses" rule.
set -euo pipefail
out=${1:?usage: gen_session.sh OUT [LINES]}
lines=${2:-1000000}
awk -v n="$lines" 'BEGIN {
    for (i = 1; i <= n; i++) {
        m = i % 50
        if (m == 0)      printf "rea ses runs/case_%06d/frontal.ses\n", i
        else if (m == 1) printf "$ block %d\n", i
        else if (m == 2) printf "s[all]v[all]:xcm vie clo;del slo all\n"
        else if (m % 3 == 0) printf "s[all][std]v[all][std]p[all][std]:pre rem 1-%d\n", m
        else             printf "opt ani fra %d;s[all]:set var del v%d\n", m, i % 97
    }
}' > "$out"
