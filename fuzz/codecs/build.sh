#!/bin/sh
# Builds the codec fuzzers with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#   fuzz/codecs/build.sh [out-folder]      (default: build-fuzz/ at the top of the tree)
# Run e.g.: build-fuzz/arj_fuzz -max_total_time=300 -rss_limit_mb=2048 build-fuzz/corpus-arj fuzz/codecs/seeds/arj
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=${1:-$top/build-fuzz}
mkdir -p "$out"
deflate=""
if pkg-config --exists libdeflate; then deflate="-DZT_HAVE_LIBDEFLATE=1 -ldeflate"; fi
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$top"
codecs="$top/libraries/codecs/arj_decode.cpp $top/libraries/codecs/arj_archive.cpp $top/libraries/codecs/jack_piece.cpp $top/libraries/codecs/deflate64.cpp"
clang++ $flags "$here/arj_fuzz.cpp" $codecs $deflate -lz -o "$out/arj_fuzz"
clang++ $flags "$here/jack_fuzz.cpp" $codecs $deflate -lz -o "$out/jack_fuzz"
clang++ $flags "$here/deflate64_fuzz.cpp" $codecs $deflate -lz -o "$out/deflate64_fuzz"
clang++ $flags -pthread "$here/bzip2_fuzz.cpp" "$top/libraries/codecs/bzip2_parallel.cpp" -lbz2 -o "$out/bzip2_fuzz"
clang++ $flags "$here/zip_members_fuzz.cpp" "$top/libraries/UnZip32/zip_directory.cpp" "$top/libraries/UnZip32/zip_parallel.cpp" \
  "$top/libraries/UnZip32/zip_deflate64.cpp" "$top/libraries/codecs/deflate64.cpp" "$top/libraries/codecs/file_stream.cpp" \
  $deflate -lisal -larchive -lz -o "$out/zip_members_fuzz"
# The self-extracting programs' readers are C: compiled apart, linked into the C++ harnesses.
cflags="-std=c11 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$top"
for c in libraries/codecs/lzh_decode libraries/sfx/cab_read libraries/sfx/sfx_path; do
  clang $cflags -c "$top/$c.c" -o "$out/$(basename $c).o"
done
clang++ $flags "$here/lzh_fuzz.cpp" "$out/lzh_decode.o" -o "$out/lzh_fuzz"
clang++ $flags "$here/sfx_fuzz.cpp" "$out/cab_read.o" "$out/sfx_path.o" -lz -o "$out/sfx_fuzz"
lzh="$top/libraries/codecs/lzh_encoder.cpp $top/libraries/codecs/lzh_header.cpp $top/libraries/codecs/lzh_crc16.cpp"
clang++ $flags -pthread "$here/lzh_roundtrip_fuzz.cpp" $lzh "$top/libraries/codecs/lzh_archive_writer.cpp" \
  "$out/lzh_decode.o" -larchive -o "$out/lzh_roundtrip_fuzz"
echo "built $out/zip_members_fuzz $out/lzh_fuzz $out/sfx_fuzz $out/lzh_roundtrip_fuzz"
echo "built $out/arj_fuzz $out/jack_fuzz $out/deflate64_fuzz $out/bzip2_fuzz"
