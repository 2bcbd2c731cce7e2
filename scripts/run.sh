#!/usr/bin/env bash
# Sets up, builds and starts Quenlor on the bundled example session.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${QUENLOR_BUILD_DIR:-$root/build}/bin/quenlor" "${1:-$root/files/example.ses}"
