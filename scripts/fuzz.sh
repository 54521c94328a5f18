#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in a tree of their own and runs every one of them side by
# side for a while on its seeds; fails when one of them finds a crash, a hang, or a sanitizer report (its
# input is kept beside the tree, build-fuzz/artifacts/, and its log is shown).
# Usage: scripts/fuzz.sh [seconds per harness] [build dir]      (defaults: 60, build-fuzz)
# The libraries the harnesses build on come with scripts/setup.sh; this sets up clang and its runtime.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${ZT_FUZZ_SECONDS:-60}}
build=${2:-$here/build-fuzz}

packages=(clang libclang-rt-dev)
"$here/scripts/install_missing.sh" "${packages[@]}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target zt_fuzzers -j"$(nproc)"

# Each harness with the folder of seeds it starts from (none: it starts from nothing).
declare -A seeds=(
  [command_text_fuzz]=""
  [check_fuzz]=tests/data/libraries
  [xz_blocks_fuzz]=fuzz/kit/seeds/xz_blocks
  [zstd_stream_fuzz]=fuzz/kit/seeds/zstd_stream
  [cab_check_fuzz]=tests/data/cab
  [arj_fuzz]=fuzz/codecs/seeds/arj
  [jack_fuzz]=fuzz/codecs/seeds/jack
  [deflate64_fuzz]=fuzz/codecs/seeds/deflate64
  [bzip2_fuzz]=fuzz/codecs/seeds/bzip2
  [bzip2_block_fuzz]=fuzz/codecs/seeds/bzip2_block
  [bzip2_roundtrip_fuzz]=fuzz/codecs/seeds/bzip2_roundtrip
  [zip_members_fuzz]=fuzz/codecs/seeds/zip
  [lzh_fuzz]=fuzz/codecs/seeds/lzh
  [lzh_roundtrip_fuzz]=fuzz/codecs/seeds/lzh_roundtrip
  [sfx_fuzz]=fuzz/codecs/seeds/sfx
)
# The libraries keep a few objects for the whole process on purpose: leaks are not looked for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
mkdir -p "$build/artifacts" "$build/logs"
declare -A pids=()
for name in "${!seeds[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  from=()
  [ -z "${seeds[$name]}" ] || from=("$here/${seeds[$name]}")
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" "${from[@]}" >"$build/logs/$name.log" 2>&1 &
  pids[$name]=$!
done
failed=()
for name in "${!pids[@]}"; do
  if wait "${pids[$name]}"; then
    echo "fuzz: $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/logs/$name.log" | tail -1)"
  else
    failed+=("$name")
    echo "fuzz: $name FAILED; the end of its log ($build/logs/$name.log):"
    tail -40 "$build/logs/$name.log"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: ${#failed[@]} harness(es) failed: ${failed[*]}"; exit 1; }
echo "fuzz: every harness ran $seconds s without a finding"
