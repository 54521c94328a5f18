#!/usr/bin/env bash
# Installs what Zemtropa needs on Debian 12 (and later), then configures and builds.
# Usage: scripts/setup.sh [--tests] [--with-bench] [--list] [build-dir]      (default build dir: build)
#   no switch     what building and running the program needs; the build has no tests
#   --tests       also the test frameworks and every tool a test calls; the build has the tests
#   --with-bench  also the fuzzing and benchmark tools (never needed by the tests)
#   --list        only print the Debian packages the other switches ask for, one a line
# Extra CMake arguments may come in ZT_CMAKE_ARGS (for instance -DZT_WERROR=ON).
# Packages are named without version numbers, so that the names hold on later Debian releases.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tests=OFF
bench=no
list=no
build="$here/build"
for arg in "$@"; do
  case "$arg" in
    --tests) tests=ON ;;
    --with-bench) bench=yes ;;
    --list) list=yes ;;
    -*) echo "setup.sh: unknown switch $arg" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

packages=(
  # building the program and its archiver libraries
  cmake g++ ninja-build pkg-config
  qt6-base-dev libgl-dev libfontconfig-dev
  libarchive-dev libmspack-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libxxhash-dev libdeflate-dev libisal-dev libb2-dev
  libdivsufsort-dev
  fonts-ipafont-gothic
  # the self-extracting programs: cross-built for Windows with MinGW-w64, the DOS one assembled with nasm
  gcc-mingw-w64-x86-64 libz-mingw-w64-dev nasm
)
if [ "$tests" = ON ]; then
  packages+=(
    # the test frameworks, and the libgcab the cabinet tests write their cabinets with
    libgtest-dev googletest libgcab-dev
    # independent archivers the tests compare against
    libarchive-tools 7zip jlha-utils lhasa cabextract arj gcab zip unzip unar python3
    # the compressors whose streams the stream decoders are tested on, and that read what we write
    gzip pigz bzip2 lbzip2 xz-utils zstd pixz
    # the self-extracting programs are run under wine, the DOS one under dosbox
    wine wine64 dosbox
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
  )
fi

if [ "$list" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

"$here/scripts/install_missing.sh" "${packages[@]}"

# shellcheck disable=SC2086
# Every run states the whole configuration, so a build folder CI used with sanitizers is an ordinary one again.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$tests -DZT_WERROR=OFF \
  -DZT_SANITIZE= ${ZT_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
