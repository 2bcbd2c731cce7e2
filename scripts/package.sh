#!/usr/bin/env bash
# Builds the Debian package quenlor_<version>_<arch>.deb into <build>/package/
# (build/ or $QUENLOR_BUILD_DIR), from a fresh clone as well as from a tree
# that is already built, and prints its path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
rm -f "$build"/package/quenlor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/package/quenlor_*.deb
