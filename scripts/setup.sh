#!/usr/bin/env bash
# Installs what Quenlor needs to build, run and test on Debian 12.
set -euo pipefail
packages=(cmake g++ make qt6-base-dev qt6-base-dev-tools libgl-dev zlib1g-dev
          xvfb xauth parallel clang libclang-rt-14-dev clang-format
          dpkg-dev file help2man lintian desktop-file-utils shared-mime-info
          hicolor-icon-theme xdg-utils libfile-mimeinfo-perl man-db bash-completion
          imagemagick qt6-gtk-platformtheme
          slurm-wlm munge iproute2 chromium fonts-dejavu-core hyperfine libboost-dev
          openssh-server openssh-client rsync
          libeigen3-dev libnlopt-dev python3-optuna)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
