#!/usr/bin/env bash
# Sets up, checks the C++ layout, builds and runs every test headless; builds, installs and purges
# the Debian package (as root; scripts/test-package.sh); then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and every fuzz target for
# QUENLOR_FUZZ_SECONDS (30) each. QUENLOR_QUICK=1 stops after the package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
(
    cd "${QUENLOR_BUILD_DIR:-$root/build}"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
)
"$root/scripts/test-package.sh"
[ "${QUENLOR_QUICK:-}" = 1 ] && exit 0
"$root/scripts/test-sanitize.sh"
"$root/scripts/fuzz.sh" all "${QUENLOR_FUZZ_SECONDS:-30}"
