#!/bin/bash
# The packing benchmark: the reading benchmark's corpus packed by our libraries (through zt_extract, which
# calls a library's command function as the program does) and by the fastest usual tool of each format,
# side by side in rounds (ours, then the peer, again and again, so both see the same load); then the
# sizes against the reference compressors and our peak memory. Never run by ctest.
#
#   bench/packing/run_bench.sh --build BUILD_DIR [--megabytes 300] [--runs 5] [--work /tmp/zt-bench]
#                              [--out /dev/shm/zt-pack-out]
#
# Targets: tar.gz no slower than tar -I pigz, tar.bz2 no slower than tar -I lbzip2, ZIP at most half the
# time of 7zz a -tzip, CAB at most a tenth of gcab -cz, plain tar within 1.2x of tar -cf; sizes at most 3%
# over zip -6, gzip -6, bzip2 -9 and gcab's MSZIP; peak memory under 256 MiB.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=/dev/shm/zt-pack-out
. "$here/../bench_options.sh"
need_driver zt_extract
need_tools hyperfine python3 /usr/bin/time tar pigz lbzip2 gzip bzip2 zip 7zz gcab
export LC_ALL=C.UTF-8
corpus="$work/corpus$megabytes"
[ -d "$corpus" ] || python3 "$here/../libraries/make_corpus.py" "$corpus" --megabytes "$megabytes"
mkdir -p "$out" "$work/results"
results="$work/results/packing"
mkdir -p "$results"
list="$work/pack_list.txt"
# The response file the compression run writes for a drop of every top-level item of the corpus.
(cd "$corpus" && find . -mindepth 1 -maxdepth 1 -printf '"%P/*.*"\r\n' | sort) > "$list"
mapfile -t cabfiles < <(cd "$corpus" && find . -type f -printf '%P\n' | sort)
printf '%s\n' "${cabfiles[@]}" > "$work/pack_cab_files.txt"

# format|library|switches|peer command (ARCH = its output)|size reference (stdout: the reference archive)
rows=(
  "tar|Tar32|-cvf|tar -cf ARCH .|"
  "tar.gz|Tar32|-czf|tar -I pigz -cf ARCH .|tar -cf - . | gzip -6"
  "tar.bz2|Tar32|-cBf|tar -I lbzip2 -cf ARCH .|tar -cf - . | bzip2 -9"
  "zip|Zip32j|-r|7zz a -tzip -bd ARCH . >/dev/null|zip -qr -6 - ."
  "cab|Cab32|-a -r|mapfile -t f < $work/pack_cab_files.txt && gcab -cz ARCH \"\${f[@]}\"|"
)

summary="$results/summary.txt"
: > "$summary"
printf '%-8s %9s %9s %10s %12s %12s %10s\n' format ours_s peer_s ours/peer ours_bytes ref_bytes size/ref | tee -a "$summary"
for row in "${rows[@]}"; do
  IFS='|' read -r fmt lib switches peer reference <<< "$row"
  ours_arch="$out/ours.$fmt" peer_arch="$out/peer.$fmt"
  ours="cd '$corpus' && '$driver' $lib '$switches \"$ours_arch\" \"@$list\"'"
  peercmd="cd '$corpus' && ${peer//ARCH/$peer_arch}"
  rm -f "$results/$fmt".round*.json
  for round in $(seq 0 "$runs"); do  # round 0 warms the page cache and is not counted
    hyperfine --style none --runs 1 --shell bash --prepare "rm -f '$ours_arch' '$peer_arch'" \
      --export-json "$results/$fmt.round$round.json" -n ours "$ours" -n peer "$peercmd" \
      >>"$results/$fmt.log" 2>&1 || { echo "$fmt: hyperfine failed, see $results/$fmt.log"; continue 2; }
  done
  # The rounds' --prepare removed both archives before every run: make them once more for their sizes.
  bash -c "$ours" >/dev/null 2>&1 && bash -c "$peercmd" >/dev/null 2>&1
  ours_bytes=$(stat -c %s "$ours_arch")
  if [ -n "$reference" ]; then
    ref_bytes=$(cd "$corpus" && bash -c "$reference" | wc -c)
  else
    ref_bytes=$(stat -c %s "$peer_arch")
  fi
  python3 - "$results" "$fmt" "$runs" "$ours_bytes" "$ref_bytes" <<'EOF' | tee -a "$summary"
import json, statistics, sys
folder, fmt, runs, ours_bytes, ref_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
times = {"ours": [], "peer": []}
for r in range(1, runs + 1):
    for res in json.load(open(f"{folder}/{fmt}.round{r}.json"))["results"]:
        times[res["command"]].append(res["mean"])
o, p = statistics.median(times["ours"]), statistics.median(times["peer"])
print(f"{fmt:<8} {o:9.2f} {p:9.2f} {o / p:10.2f} {ours_bytes:12d} {ref_bytes:12d} {ours_bytes / ref_bytes:10.3f}")
EOF
done

echo | tee -a "$summary"
echo "peak memory of ours (MiB), GNU time's maximum resident set:" | tee -a "$summary"
for row in "${rows[@]}"; do
  IFS='|' read -r fmt lib switches _ _ <<< "$row"
  rm -f "$out/ours.$fmt"
  kb=$(cd "$corpus" && /usr/bin/time -f %M "$driver" "$lib" "$switches \"$out/ours.$fmt\" \"@$list\"" 2>&1 >/dev/null | tail -1)
  printf '%-8s %6d\n' "$fmt" $((kb / 1024)) | tee -a "$summary"
done
rm -rf "$out"
