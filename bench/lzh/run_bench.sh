#!/bin/bash
# The LZH packing benchmark: the reading benchmark's corpus packed by Unlha32 (through zt_extract, which calls
# its command function as the program does, "@" + the response file the compression run writes) and by
# `jlha a` (-lh5-, CP932 names: `jlha ay`), side by side in rounds (ours, then jlha, again and again, so that
# both see the same load); then the archives' sizes, the ratios, the peak memory of both on the corpus, and
# ours on a file of 2 GiB. Never run by ctest.
#
#   bench/lzh/run_bench.sh --build BUILD_DIR [--megabytes 300] [--runs 5] [--work /tmp/zt-bench]
#                          [--out /dev/shm/zt-lzh-out]
#
# Targets: at most a tenth of jlha's time, an archive at most 2% larger than jlha's, peak memory under 256 MiB
# whatever the input size.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=/dev/shm/zt-lzh-out
. "$here/../bench_options.sh"
need_driver zt_extract
need_tools hyperfine python3 /usr/bin/time jlha
export LC_ALL=C.UTF-8
corpus="$work/corpus$megabytes"
[ -d "$corpus" ] || python3 "$here/../libraries/make_corpus.py" "$corpus" --megabytes "$megabytes"
results="$work/results/lzh"
mkdir -p "$out" "$results"

# The response file of a drop of every top-level item of the corpus, as the compression run writes it.
ours_arch="$out/ours.lzh" jlha_arch="$out/jlha.lzh"
response() {  # response ARCHIVE FOLDER > file
  printf 'a -x1 -r2\r\n"%s"\r\n' "$1"
  (cd "$2" && find . -mindepth 1 -maxdepth 1 -printf '"%P/*.*"\r\n' | sort)
}
response "$ours_arch" "$corpus" > "$work/lzh_response.txt"
ours="cd '$corpus' && '$driver' Unlha32 '\"@$work/lzh_response.txt\"'"
# The same top-level items, one argument each (folder names hold spaces).
peer="cd '$corpus' && find . -mindepth 1 -maxdepth 1 -printf '%P\\0' | sort -z | xargs -0 jlha aqy '$jlha_arch'"

summary="$results/summary.txt"
: > "$summary"
rm -f "$results"/round*.json
for round in $(seq 0 "$runs"); do  # round 0 warms the page cache and the JVM's files and is not counted
  hyperfine --style none --runs 1 --shell bash --prepare "rm -f '$ours_arch' '$jlha_arch'" \
    --export-json "$results/round$round.json" -n ours "$ours" -n jlha "$peer" >>"$results/hyperfine.log" 2>&1 ||
    { echo "hyperfine failed, see $results/hyperfine.log" >&2; exit 1; }
done
# --prepare removed both archives before every run: make them once more for their sizes.
bash -c "$ours" && bash -c "$peer"
python3 - "$results" "$runs" "$(stat -c %s "$ours_arch")" "$(stat -c %s "$jlha_arch")" \
  "$(du -sb "$corpus" | cut -f1)" <<'EOF' | tee -a "$summary"
import json, statistics, sys
folder, runs, ours_bytes, jlha_bytes, corpus = sys.argv[1], int(sys.argv[2]), *map(int, sys.argv[3:6])
times = {"ours": [], "jlha": []}
for r in range(1, runs + 1):
    for res in json.load(open(f"{folder}/round{r}.json"))["results"]:
        times[res["command"]].append(res["mean"])
o, j = statistics.median(times["ours"]), statistics.median(times["jlha"])
print(f"corpus: {corpus} bytes, median of {runs} rounds")
print(f"time   ours {o:7.2f} s   jlha a {j:7.2f} s   ours/jlha {o / j:6.3f}   (target <= 0.100)")
print(f"size   ours {ours_bytes} B   jlha a {jlha_bytes} B   ours/jlha {ours_bytes / jlha_bytes:6.4f}   (target <= 1.02)")
EOF

# Peak memory: the corpus, and one file of 2 GiB (holes with a few islands of data: cheap to make, and as many
# stretches as a real one).
big="$work/lzh_big"
if [ ! -f "$big/big.bin" ]; then
  mkdir -p "$big"
  python3 - "$big/big.bin" <<'EOF'
import random, sys
r = random.Random(1)
with open(sys.argv[1], "wb") as f:
    for at in (0, 700 << 20, (1400 << 20) + 12345, (2 << 30) - 5000):
        f.seek(at)
        f.write(bytes(r.getrandbits(8) for _ in range(3000)) + b"text line " * 200)
    f.truncate(2 << 30)
EOF
fi
response "$out/big_ours.lzh" "$big" > "$work/lzh_response_big.txt"
peak() {  # peak COMMAND: GNU time's maximum resident set, MiB
  /usr/bin/time -f %M -o "$results/peak.txt" bash -c "$1" >/dev/null 2>&1
  echo $(($(tail -1 "$results/peak.txt") / 1024))
}
rm -f "$ours_arch" "$jlha_arch" "$out/big_ours.lzh"
echo "peak memory, MiB (GNU time's maximum resident set; target for ours < 256):" | tee -a "$summary"
echo "  corpus   ours $(peak "$ours")   jlha a $(peak "$peer")" | tee -a "$summary"
# jlha would take minutes over 2 GiB: ours alone.
echo "  2 GiB    ours $(peak "cd '$big' && '$driver' Unlha32 '\"@$work/lzh_response_big.txt\"'")" | tee -a "$summary"
rm -rf "$out"
