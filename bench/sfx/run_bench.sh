#!/bin/bash
# The self-extracting programs' speed: one corpus (300 MB by default) packed as LZH (jlha) and as a cabinet
# (gcab, MSZIP), made into programs by Unlha32 ("s -x1 ... -gw") and Cab32 ("-f -w"), unpacked by the program
# under wine ("/auto FOLDER") side by side with our Unlha32 / Cab32 on Linux (zt_call, as the program calls
# them) and the fastest independent tools, with hyperfine. Never run by ctest.
#
#   bench/sfx/run_bench.sh --build BUILD_DIR [--megabytes 300] [--runs 5] [--work /tmp/zt-bench]
#                          [--out /dev/shm/zt-sfx-out]
#
# The corpus and the cabinet are the reading benchmark's (bench/libraries), made in --work once and reused;
# the LZH archive, the programs and a wine prefix of their own go to --work/sfx<MEGABYTES>. Every run unpacks into a fresh --out
# (tmpfs by default, so the figures are the decoders' and not the disk's).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=/dev/shm/zt-sfx-out
. "$here/../bench_options.sh"
need_driver zt_call
need_tools hyperfine wine python3 jlha gcab
export LC_ALL=C.UTF-8

corpus="$work/corpus$megabytes" archives="$work/archives$megabytes" sfx="$work/sfx$megabytes"
mkdir -p "$work" "$sfx"
if [ ! -d "$corpus" ]; then python3 "$here/../libraries/make_corpus.py" "$corpus" --megabytes "$megabytes"; fi
if [ ! -f "$archives/corpus.cab" ]; then "$here/../libraries/pack_corpus.sh" "$corpus" "$archives" >/dev/null; fi

# The LZH archive is packed here with jlha's "y" (names in code page 932, as Japanese Windows writes them):
# without it jlha writes '?' for every non-ASCII character, and the program refuses such names. The cabinet
# is the reading benchmark's. The programs are made beside their archives.
if [ ! -f "$sfx/lzh.lzh" ]; then
  (cd "$corpus" && find . -type f -printf '%P\n' | sort | tr '\n' '\0' | xargs -0 jlha aqy "$sfx/lzh.lzh" >/dev/null)
  rm -f "$sfx/lzh.bak"
fi
[ -f "$sfx/cab.cab" ] || cp "$archives/corpus.cab" "$sfx/cab.cab"
# One big member too (the corpus as one tar), to tell the decoder's speed from the cost of making files,
# which under wine is far higher than on Windows (a name not yet there costs a scan of its folder).
if [ ! -f "$sfx/one.lzh" ]; then
  (cd "$archives" && jlha aq "$sfx/one.lzh" corpus.tar >/dev/null)
  rm -f "$sfx/one.bak"
fi
for kind in lzh one cab; do
  if [ ! -f "$sfx/$kind.exe" ]; then
    if [ $kind != cab ]; then "$driver" "$build/bin/Unlha32.so" Unlha "s -x1 \"$sfx/$kind.lzh\" -gw"
    else "$driver" "$build/bin/Cab32.so" Cab "-f -w \"$sfx/cab.cab\""; fi
  fi
done

export WINEPREFIX="$sfx/wineprefix" WINEDEBUG=-all DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1; wineserver -w; fi
wineserver -p600 || true  # up for the whole run: the figures are the programs', not wine's start

winout="Z:${out//\//\\}"
# race NAME LIBRARY FUNCTION ARCHIVE PROGRAM TOOL...: the program under wine, our library, and the tools
# (each "name|command", ARCH and OUT in the command for the archive and the folder), one hyperfine table.
race() {
  local name=$1 lib=$2 fn=$3 archive=$4 program=$5; shift 5
  local cmds=(-n "program under wine" "wine '$program' /auto '$winout'"
              -n "$fn (Linux)" "'$driver' '$build/bin/$lib' $fn '$( [ "$fn" = Unlha ] && echo x || echo -x ) \"$archive\" \"$out/\"'")
  for tool in "$@"; do
    local c=${tool#*|}
    c=${c//ARCH/$archive}
    cmds+=(-n "${tool%%|*}" "${c//OUT/$out}")
  done
  hyperfine -w 1 -r "$runs" --prepare "rm -rf '$out'" --export-markdown "$sfx/$name.md" "${cmds[@]}" >/dev/null
  cat "$sfx/$name.md"
}
lhasa="lhasa|mkdir -p 'OUT' && cd 'OUT' && lhasa xq 'ARCH'"
sevenzip="7zz|7zz x -y -bd -o'OUT' 'ARCH' >/dev/null"

echo "## LZH: $(stat -c %s "$sfx/lzh.lzh") bytes ($(du -sb "$corpus" | cut -f1) unpacked), program $(($(stat -c %s "$sfx/lzh.exe") - $(stat -c %s "$sfx/lzh.lzh"))) bytes"
race lzh Unlha32.so Unlha "$sfx/lzh.lzh" "$sfx/lzh.exe" "$lhasa" "$sevenzip"
echo "## LZH, one member: $(stat -c %s "$sfx/one.lzh") bytes ($(stat -c %s "$archives/corpus.tar") unpacked)"
race one Unlha32.so Unlha "$sfx/one.lzh" "$sfx/one.exe" "$lhasa" "$sevenzip"
echo "## Cabinet (MSZIP): $(stat -c %s "$sfx/cab.cab") bytes, program $(($(stat -c %s "$sfx/cab.exe") - $(stat -c %s "$sfx/cab.cab"))) bytes"
race cab Cab32.so Cab "$sfx/cab.cab" "$sfx/cab.exe" "cabextract|cabextract -q -d 'OUT' 'ARCH'" "$sevenzip"
rm -rf "$out"
