#!/usr/bin/env bash
# Builds Quenlor with AddressSanitizer and UndefinedBehaviorSanitizer (clang)
# into its own folder and runs the tests there; any report fails the run.
# Tests labelled "services" (Slurm, sshd, a browser: mostly waiting on them)
# are left to the plain pass; QUENLOR_SANITIZE_ALL=1 runs them too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_SANITIZE_BUILD_DIR:-$root/build-sanitize}
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DQUENLOR_WERROR=ON)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUENLOR_SANITIZE=ON "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

source "$root/scripts/sanitize-env.sh"
cd "$build"
skip=(-LE services)
[ "${QUENLOR_SANITIZE_ALL:-}" = 1 ] && skip=()
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "${skip[@]}"
