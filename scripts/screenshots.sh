#!/usr/bin/env bash
# Photographs the window on the example session under a virtual X server:
# light palette, dark palette and at scale 2, into docs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${QUENLOR_BUILD_DIR:-$root/build}/bin/quenlor
session=$(realpath "${1:-$root/files/example.ses}")
out=$root/docs
display=:$((90 + RANDOM % 400))

Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb"' EXIT
sleep 1

shoot() { # name, then environment settings
    local name=$1
    shift
    # From the session's folder, so the status bar names the file alone.
    (cd "$(dirname "$session")" && exec env DISPLAY="$display" "$@" "$bin" "$(basename "$session")") &
    local app=$!
    sleep 6
    DISPLAY="$display" import -window root -trim +repage "$out/$name"
    kill "$app"
    wait "$app" || true
}

# Settings stay in a folder of their own, away from the user's.
home=$(mktemp -d)
shoot screenshot.png HOME="$home" USERPROFILE="$home"
shoot window-dark.png HOME="$home" USERPROFILE="$home" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
shoot window-scale2.png HOME="$home" USERPROFILE="$home" QT_SCALE_FACTOR=2
rm -rf "$home"
