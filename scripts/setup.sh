#!/usr/bin/env bash
# Installs what Zemtropa needs on Debian 12 (and later), then configures and builds.
# Usage: scripts/setup.sh [--tests] [--with-bench] [build-dir]      (default build dir: build)
#   no switch     what building and running the program needs; the build has no tests
#   --tests       also the test frameworks and every tool a test calls; the build has the tests
#   --with-bench  also the fuzzing and benchmark tools (never needed by the tests)
# Packages are named without version numbers, so that the names hold on later Debian releases.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tests=OFF
bench=no
build="$here/build"
for arg in "$@"; do
  case "$arg" in
    --tests) tests=ON ;;
    --with-bench) bench=yes ;;
    -*) echo "setup.sh: unknown switch $arg" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

packages=(
  # building the program and its archiver libraries
  cmake g++ ninja-build pkg-config
  qt6-base-dev libgl-dev libfontconfig-dev
  libarchive-dev libmspack-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libdeflate-dev libisal-dev libb2-dev
  fonts-ipafont-gothic
<<<<<<< HEAD
=======
  # the self-extracting programs: cross-built for Windows, run under wine in the tests
  gcc-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64
  # independent archivers the tests and benchmarks compare against
  libarchive-tools 7zip jlha-utils lhasa cabextract arj gcab zip unzip
  # the end-to-end check under a virtual display
  xvfb openbox xdotool x11-utils imagemagick libgtk-3-dev
  # fuzzing and benchmarks
  clang libclang-rt-14-dev hyperfine libx11-dev libxdamage-dev
>>>>>>> a5a0d75 (Self-extracting programs: our Windows programs (Win32, x86-64, MinGW-w64) for LZH and cabinets, embedded into Unlha32 ("s -x1" with -gw or -gw3) and Cab32 ("-f -w"); the made program asks for the folder, or in the folder form unpacks beside itself, or with /auto FOLDER runs without a window; names that leave the folder refused, CRCs checked, nothing replaced unasked. The 16-bit forms fail cleanly. Tests on the host and under wine)
)
if [ "$tests" = ON ]; then
  packages+=(
    # the test frameworks, and the libgcab the cabinet tests write their cabinets with
    libgtest-dev googletest libgcab-dev
    # independent archivers the tests compare against
    libarchive-tools 7zip jlha-utils lhasa cabextract arj gcab zip unzip unar python3
    # the compressors whose streams the stream decoders are tested on
    gzip pigz bzip2 xz-utils zstd
    # the end-to-end check under a virtual display
    xvfb openbox xdotool x11-utils imagemagick libgtk-3-dev
    # the install check: the desktop entry and the AppStream metadata validated, the package built
    desktop-file-utils appstream dpkg-dev file
  )
fi
if [ "$bench" = yes ]; then
  packages+=(
    # libFuzzer harnesses and the benchmarks
    clang libclang-rt-dev hyperfine libx11-dev libxdamage-dev
    # the fastest peers the reading and packing benchmarks run beside ours
    lbzip2
  )
fi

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

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$tests >/dev/null
cmake --build "$build" -j"$(nproc)"
