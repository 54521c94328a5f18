#!/usr/bin/env bash
# The reading benchmark's archives dropped on "解凍" and on "検査" through the program's own runs: each archive in a
# drop of its own, timed from the drop to the result line, against the time spent inside the library call.
#   bench/runs/corpus_drops.sh <build folder> [archives folder] [rounds]
# The archives folder is what bench/libraries/run_bench.sh made (default /tmp/zt-bench/archives300). Prints, per
# archive and run, the run's line: total seconds, seconds inside the library, and the run's own overhead; then the
# median overhead percent of each over the rounds.
set -euo pipefail
build=$(cd "$1" && pwd)
archives=${2:-/tmp/zt-bench/archives300}
rounds=${3:-3}
driver="$build/bench-bin/zt_bench_runs"
[ -x "$driver" ] || { echo "no $driver: build the tree first" >&2; exit 2; }
export LC_ALL=C.UTF-8
work=$(mktemp -d /dev/shm/zt-drops.XXXXXX)
trap 'rm -rf "$work"' EXIT
log="$work/log"
for round in $(seq 1 "$rounds"); do
  for a in "$archives"/corpus.*; do
    name=$(basename "$a")
    rm -rf "$work/drop" && mkdir -p "$work/drop"
    # The extraction run unpacks beside the archive (Folder on): a fresh folder each time.
    cp --remove-destination "$a" "$work/drop/$name"
    echo "$name $("$driver" extract "$work/drop/$name")" | tee -a "$log"
    echo "$name $("$driver" test "$work/drop/$name")" | tee -a "$log"
  done
done
echo
echo "median overhead of the run over the library's own time (of $rounds rounds):"
python3 - "$log" <<'PY'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"(\S+) (\w+): .* ([\d.]+) s total, ([\d.]+) s in .* overhead ([-\d.]+) s \(([-\d.]+)%\)", line)
    if m:
        runs.setdefault((m.group(1), m.group(2)), []).append((float(m.group(3)), float(m.group(4))))
for (name, mode), v in sorted(runs.items()):
    total = statistics.median(t for t, _ in v)
    lib = statistics.median(l for _, l in v)
    print("%-16s %-8s run %7.3f s  library %7.3f s  overhead %5.2f%%" % (name, mode, total, lib, 100 * (total - lib) / total))
PY
