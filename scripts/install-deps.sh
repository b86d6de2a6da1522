#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with, when missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config python3 ccache
      libdrm-dev mesa-common-dev libglapi-mesa khronos-api libiberty-dev
      libgbm-dev libgbm1 libegl-dev libegl-mesa0
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      libgl1-mesa-dri)  # llvmpipe, the side-by-side benchmark's comparison
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
