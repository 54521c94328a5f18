#!/bin/bash
# The reading benchmark: every format unpacked and tested by our libraries (through zt_extract, as the program
# calls them) side by side with the fastest tools on this machine, in interleaved rounds: each round runs every
# command of a case once (hyperfine, one run each, the order rotated from round to round), so all see the same
# load; the medians over the rounds are compared and ours / fastest peer is printed. Then the peak memory of
# ours on a small and a big corpus, which must not grow with the archive. Never run by ctest.
#
#   bench/libraries/run_bench.sh --build BUILD_DIR [--megabytes 300] [--small 60] [--runs 5] [--only REGEX]
#                                [--work /tmp/zt-bench] [--out /dev/shm/zt-bench-out]
#
# The corpora and archives stay in --work (made once, reused); every run unpacks into a fresh --out folder
# (tmpfs by default, so the figures are the engines' and not the disk's). BUILD_DIR is a built tree: the
# libraries in BUILD_DIR/bin, the driver in BUILD_DIR/bench-bin/zt_extract. --only picks cases by name
# (x_zip, t_tar.gz, floor_cp, ...).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
small=60 only=.
extra_options="small only"
out=/dev/shm/zt-bench-out
. "$here/../bench_options.sh"
need_driver zt_extract
need_tools hyperfine bsdtar python3 /usr/bin/time
export LC_ALL=C.UTF-8
mkdir -p "$work"

prepare() {  # prepare MEGABYTES: corpus and archives under $work
  local size=$1
  if [ ! -d "$work/corpus$size" ]; then python3 "$here/make_corpus.py" "$work/corpus$size" --megabytes "$size"; fi
  if [ ! -f "$work/archives$size/corpus.tar" ]; then "$here/pack_corpus.sh" "$work/corpus$size" "$work/archives$size" >/dev/null; fi
}
prepare "$megabytes"
prepare "$small"

have() { command -v "$1" >/dev/null 2>&1; }

# Every case: its commands, ours first. ARCH is the archive, OUT the fresh output folder.
cases=() names=() cmds=()
add() { cases+=("$1"); names+=("$2"); cmds+=("$3"); }
ours_x() { echo "$driver $1 '$2 \"ARCH\" \"OUT$3\"'"; }
ours_t() { echo "$driver --check $1 ARCH"; }
for fmt in zip tar tar.gz tar.bz2 tar.xz tar.zst lzh cab arj; do
  case $fmt in
    zip) lib=UnZip32 sw=-x sep=/ ;;
    lzh) lib=Unlha32 sw=x sep=/ ;;
    cab) lib=Cab32 sw=-x sep=/ ;;
    arj) lib=UnArj32j sw="x -hk -jyc" sep=/ ;;
    *) lib=Tar32 sw=-x sep=// ;;
  esac
  add "x_$fmt" ours "$(ours_x $lib "$sw" $sep)"
  add "t_$fmt" ours "$(ours_t $lib)"
  case $fmt in
    zip)
      add x_zip "7zz x" "7zz x -y -bd -oOUT ARCH"
      add x_zip bsdtar "bsdtar -xf ARCH -C OUT"
      add t_zip "7zz t" "7zz t -bd ARCH"
      add t_zip "unzip -tq" "unzip -tq ARCH"
      add t_zip "bsdtar -xOf" "bsdtar -xOf ARCH" ;;
    tar)
      add x_tar "GNU tar" "tar -xf ARCH -C OUT"
      add x_tar bsdtar "bsdtar -xf ARCH -C OUT"
      add t_tar "bsdtar -xOf" "bsdtar -xOf ARCH"
      add t_tar "7zz t" "7zz t -bd ARCH" ;;
    tar.gz)
      have pigz && add x_tar.gz "tar -I pigz" "tar -I pigz -xf ARCH -C OUT"
      add x_tar.gz "tar -xzf" "tar -xzf ARCH -C OUT"
      have pigz && add t_tar.gz "pigz -t" "pigz -t ARCH"
      add t_tar.gz "gzip -t" "gzip -t ARCH"
      add t_tar.gz "7zz t" "7zz t -bd ARCH" ;;
    tar.bz2)
      have lbzip2 && add x_tar.bz2 "tar -I lbzip2" "tar -I lbzip2 -xf ARCH -C OUT"
      have lbzip2 && add t_tar.bz2 "lbzip2 -t" "lbzip2 -t ARCH"
      add t_tar.bz2 "7zz t" "7zz t -bd ARCH" ;;
    tar.xz)
      add x_tar.xz "tar -I 'xz -T0'" "tar -I 'xz -T0' -xf ARCH -C OUT"
      add t_tar.xz "xz -T0 -t" "xz -T0 -t ARCH" ;;
    tar.zst)
      have zstd && add x_tar.zst "tar -I 'zstd -T0'" "tar -I 'zstd -T0' -xf ARCH -C OUT"
      have zstd && add t_tar.zst "zstd -t" "zstd -q -t ARCH"
      add t_tar.zst "7zz t" "7zz t -bd ARCH" ;;
    lzh)
      add x_lzh "bsdtar CP932" "bsdtar --options hdrcharset=CP932 -xf ARCH -C OUT"
      have lhasa && add x_lzh lhasa "lhasa xq2w=OUT ARCH"
      add t_lzh "bsdtar CP932 -xOf" "bsdtar --options hdrcharset=CP932 -xOf ARCH"
      have lhasa && add t_lzh "lhasa t" "lhasa tq ARCH" ;;
    cab)
      have gcab && add x_cab "gcab -x" "gcab -x -C OUT ARCH"
      have cabextract && add x_cab cabextract "cabextract -q -d OUT ARCH"
      add t_cab "bsdtar -xOf" "bsdtar -xOf ARCH"
      have cabextract && add t_cab "cabextract -t" "cabextract -q -t ARCH" ;;
    arj)
      add x_arj "7zz x" "7zz x -y -bd -oOUT ARCH"
      have arj && add x_arj "arj x" "sh -c 'cd OUT && arj x -y ARCH'"
      add t_arj "7zz t" "7zz t -bd ARCH"
      have arj && add t_arj "arj t" "arj t -y ARCH" ;;
  esac
done
# The floor: the same tree copied by the kernel's fastest plain path.
add floor_cp "cp -r" "cp -r CORPUS OUT/"

results="$work/results"
mkdir -p "$results"
summary="$results/summary.txt"
: > "$summary"
printf '%-10s %-18s %9s %-18s %9s %8s\n' case ours ours_s "fastest peer" peer_s ours/peer | tee -a "$summary"
labels=$(printf '%s\n' "${cases[@]}" | awk '!seen[$0]++')
for label in $labels; do
  [[ $label =~ $only ]] || continue
  fmt=${label#*_}
  arch="$work/archives$megabytes/corpus.$fmt"
  [ "$label" = floor_cp ] || [ -f "$arch" ] || { echo "$label: no archive (its packer is missing)"; continue; }
  idx=()
  for i in "${!cases[@]}"; do [ "${cases[$i]}" = "$label" ] && idx+=("$i"); done
  rm -f "$results/$label".round*.json
  for round in $(seq 0 "$runs"); do  # round 0 warms the page cache and is not counted
    args=()
    n=${#idx[@]}
    for k in $(seq 0 $((n - 1))); do
      i=${idx[$(((k + round) % n))]}
      c=${cmds[$i]//ARCH/$arch}
      c=${c//OUT/$out}
      c=${c//CORPUS/$work/corpus$megabytes}
      args+=(-n "${names[$i]}" "$c")
    done
    hyperfine --style none --runs 1 -i --prepare "rm -rf '$out' && mkdir -p '$out'" \
      --export-json "$results/$label.round$round.json" "${args[@]}" >>"$results/$label.log" 2>&1 ||
      { echo "$label: hyperfine failed, see $results/$label.log"; break; }
  done
  python3 - "$results" "$label" "$runs" <<'EOF2' | tee -a "$summary"
import json, statistics, sys
folder, label, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
wall, codes = {}, {}
for r in range(1, runs + 1):
    for x in json.load(open("%s/%s.round%d.json" % (folder, label, r)))["results"]:
        wall.setdefault(x["command"], []).append(x["times"][0])
        codes.setdefault(x["command"], set()).update(x.get("exit_codes", [0]))
m = {k: statistics.median(v) for k, v in wall.items()}
bad = [k for k, c in codes.items() if c != {0}]
peers = {k: v for k, v in m.items() if k != "ours" and k not in bad}
if "ours" not in m:
    print("%-10s %-18s %9.3f" % (label, list(m)[0], list(m.values())[0]))
elif not peers:
    print("%-10s %-18s %9.3f (no peer finished cleanly)" % (label, "ours", m["ours"]))
else:
    best = min(peers, key=peers.get)
    print("%-10s %-18s %9.3f %-18s %9.3f %8.2f%s" % (label, "ours", m["ours"], best, peers[best], m["ours"] / peers[best],
          "  (failed: %s)" % ", ".join(bad) if bad else ""))
EOF2
done

echo | tee -a "$summary"
printf '%-10s %14s %14s\n' case "ours ${small}MB" "ours ${megabytes}MB" | tee -a "$summary"
rss() {  # rss COMMAND: peak resident set in MiB
  rm -rf "$out" && mkdir -p "$out"
  /usr/bin/time -f %M -o "$results/rss.txt" sh -c "$1" >/dev/null 2>&1 || true
  awk '{printf "%.1f", $1 / 1024}' "$results/rss.txt"
}
for label in $labels; do
  [[ $label =~ $only ]] && [ "$label" != floor_cp ] || continue
  fmt=${label#*_}
  line=$(printf '%-10s' "$label")
  for size in "$small" "$megabytes"; do
    arch="$work/archives$size/corpus.$fmt"
    [ -f "$arch" ] || continue
    for i in "${!cases[@]}"; do
      if [ "${cases[$i]}" = "$label" ] && [ "${names[$i]}" = ours ]; then
        c=${cmds[$i]//ARCH/$arch}
        line+=$(printf ' %14s' "$(rss "${c//OUT/$out}") MiB")
      fi
    done
  done
  echo "$line" | tee -a "$summary"
done
rm -rf "$out"
echo "(medians of $runs interleaved rounds, wall seconds; fastest peer = lowest median among the peers that exited 0; logs and JSON in $results)"
