#!/bin/bash
# The reading benchmark: the same archives unpacked by our libraries (through zt_extract, as the program calls
# them), by bsdtar (the same engine, libarchive) and by each format's usual tool, side by side with hyperfine;
# then peak memory of ours and bsdtar's on a big and a small corpus, to show that it does not grow with the
# archive. Never run by ctest.
#
#   bench/libraries/run_bench.sh --build BUILD_DIR [--megabytes 300] [--small 60] [--runs 7]
#                                [--work /tmp/zt-bench] [--out /dev/shm/zt-bench-out]
#
# The corpora and archives stay in --work (made once, reused); every run unpacks into a fresh --out folder
# (tmpfs by default, so the figures are the engines' and not the disk's). BUILD_DIR is a built tree: the
# libraries in BUILD_DIR/bin, the driver in BUILD_DIR/bench-bin/zt_extract.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="" megabytes=300 small=60 runs=7 work=/tmp/zt-bench out=/dev/shm/zt-bench-out
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --megabytes) megabytes=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
driver="$build/bench-bin/zt_extract"
[ -x "$driver" ] || { echo "--build must name a built tree with bench-bin/zt_extract and bin/*.so" >&2; exit 2; }
export ZT_PROGRAM_DIR="$build/bin"
for tool in hyperfine bsdtar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
export LC_ALL=C.UTF-8
mkdir -p "$work"

prepare() {  # prepare MEGABYTES: corpus and archives under $work/<MEGABYTES>
  local size=$1
  if [ ! -d "$work/corpus$size" ]; then python3 "$here/make_corpus.py" "$work/corpus$size" --megabytes "$size"; fi
  if [ ! -f "$work/archives$size/corpus.cab" ]; then "$here/pack_corpus.sh" "$work/corpus$size" "$work/archives$size" >/dev/null; fi
}
prepare "$megabytes"
prepare "$small"

# format|our library|its extraction switch|separator after the folder|bsdtar options|usual tool (OUT, ARCH)
formats=(
  "zip|UnZip32|-x|/||unzip -qq -o ARCH -d OUT"
  "tar.gz|Tar32|-x|//||tar -xzf ARCH -C OUT"
  "tar.xz|Tar32|-x|//||tar -xJf ARCH -C OUT"
  "lzh|Unlha32|x|/|--options hdrcharset=CP932|lhasa xq2w=OUT ARCH"
  "cab|Cab32|-x|/||cabextract -q -d OUT ARCH"
)

ours_cmd() { echo "$driver $2 '$3 \"$1\" \"$out$4\"'"; }

results="$work/results"
mkdir -p "$results"
summary="$results/summary.txt"
: > "$summary"
# Other work on the machine comes and goes: the three commands run in rounds (ours, bsdtar, tool, then again),
# so each round sees the same load, and the medians over the rounds are compared.
printf '%-8s %9s %9s %9s %12s %12s %12s %12s\n' format ours_s bsdtar_s tool_s ours/bsdtar ours/tool cpu/bsdtar best/bsdtar \
  | tee -a "$summary"
for row in "${formats[@]}"; do
  IFS='|' read -r fmt lib switch sep bsdopts tool <<< "$row"
  arch="$work/archives$megabytes/corpus.$fmt"
  [ -f "$arch" ] || { echo "$fmt: no archive (its packer is missing)"; continue; }
  toolcmd=${tool//ARCH/$arch}
  toolcmd=${toolcmd//OUT/$out}
  rm -f "$results/$fmt".round*.json
  for round in $(seq 0 "$runs"); do  # round 0 warms the page cache and is not counted
    hyperfine --style none --runs 1 --prepare "rm -rf '$out' && mkdir -p '$out'" \
      --export-json "$results/$fmt.round$round.json" \
      -n ours "$(ours_cmd "$arch" "$lib" "$switch" "$sep")" \
      -n bsdtar "bsdtar $bsdopts -xf '$arch' -C '$out'" \
      -n tool "$toolcmd" >>"$results/$fmt.log" 2>&1 || { echo "$fmt: hyperfine failed, see $results/$fmt.log"; break; }
  done
  python3 - "$results" "$fmt" "$runs" <<'EOF2' | tee -a "$summary"
import json, statistics, sys
folder, fmt, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
wall, cpu = {}, {}
for r in range(1, runs + 1):
    for x in json.load(open("%s/%s.round%d.json" % (folder, fmt, r)))["results"]:
        wall.setdefault(x["command"], []).append(x["times"][0])
        cpu.setdefault(x["command"], []).append(x["user"] + x["system"])
m = {k: statistics.median(v) for k, v in wall.items()}
c = {k: statistics.median(v) for k, v in cpu.items()}
best = {k: min(v) for k, v in wall.items()}  # the least disturbed round of each
print("%-8s %9.3f %9.3f %9.3f %12.3f %12.3f %12.3f %12.3f" % (fmt, m["ours"], m["bsdtar"], m["tool"],
      m["ours"] / m["bsdtar"], m["ours"] / m["tool"], c["ours"] / c["bsdtar"], best["ours"] / best["bsdtar"]))
EOF2
done

echo | tee -a "$summary"
printf '%-8s %16s %16s %16s %16s\n' format "ours ${small}MB" "ours ${megabytes}MB" "bsdtar ${small}MB" "bsdtar ${megabytes}MB" | tee -a "$summary"
rss() {  # rss COMMAND...: peak resident set in MiB
  rm -rf "$out" && mkdir -p "$out"
  /usr/bin/time -f %M -o "$results/rss.txt" sh -c "$1" >/dev/null 2>&1 || true
  awk '{printf "%.1f", $1 / 1024}' "$results/rss.txt"
}
for row in "${formats[@]}"; do
  IFS='|' read -r fmt lib switch sep bsdopts tool <<< "$row"
  line=$(printf '%-8s' "$fmt")
  for who in ours bsdtar; do
    for size in "$small" "$megabytes"; do
      arch="$work/archives$size/corpus.$fmt"
      if [ "$who" = ours ]; then cmd=$(ours_cmd "$arch" "$lib" "$switch" "$sep"); else cmd="bsdtar $bsdopts -xf '$arch' -C '$out'"; fi
      line+=$(printf ' %16s' "$(rss "$cmd") MiB")
    done
  done
  echo "$line" | tee -a "$summary"
done
rm -rf "$out"
echo "(medians of $runs interleaved rounds, wall time; cpu = user + system; best = fastest round of each; logs and JSON in $results)"
