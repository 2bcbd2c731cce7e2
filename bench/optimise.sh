#!/usr/bin/env bash
# The optimiser's regrets beside Optuna's TPE, at the same budgets and seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quenlor-bench-optimise >/dev/null
"$build/bin/quenlor-bench-optimise"
# Debian's python3, which holds python3-optuna.
"${PYTHON:-/usr/bin/python3}" "$root/bench/optimise_tpe.py"
