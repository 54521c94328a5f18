#!/usr/bin/env bash
# Installs what building, running and testing Zemtropa need on Debian 12, then configures and builds.
# Usage: scripts/setup.sh [build-dir]    (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}

packages=(
  # building
  cmake g++ ninja-build pkg-config git
  qt6-base-dev libgl-dev libgtest-dev googletest libfontconfig-dev
  libarchive-dev libgcab-dev libmspack-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libdeflate-dev
  fonts-ipafont-gothic
  # independent archivers the tests and benchmarks compare against
  libarchive-tools 7zip jlha-utils lhasa cabextract arj gcab zip unzip
  # the end-to-end check under a virtual display
  xvfb openbox xdotool x11-utils imagemagick libgtk-3-dev
  # fuzzing and benchmarks
  clang libclang-rt-14-dev hyperfine libx11-dev libxdamage-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
