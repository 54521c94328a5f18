#!/bin/sh
# ARJ extraction (UnArj32j against arj and 7zz, methods 1 and 4) and splitting/joining a 1 GiB file (Jack32
# against split + cat). Times with hyperfine (each run after a sync, so that writing back the previous run
# does not land in the next), peak memory with /usr/bin/time.
#   bench/codecs/bench.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR is a configured and built tree (build-*/ with bin/UnArj32j.so, bin/Jack32.so, bench-bin/zt_call);
# WORK_DIR (default a new folder under /tmp) needs about 4 GiB free. Results go to WORK_DIR/results.md.
set -eu
build=$(cd "${1:?usage: bench.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d /tmp/zt-bench.XXXXXX)}
mkdir -p "$work"
cd "$work"
bin=$build/bin
call=$build/bench-bin/zt_call
for tool in hyperfine arj 7zz split cat python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$call" ] || { echo "build zt_call first (cmake --build $build --target zt_call UnArj32j Jack32)" >&2; exit 1; }

results=$work/results.md
: > "$results"

peak() {  # peak resident set in KiB of one run of the command
  /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -1
}

# Text with many repeats (LZ77 finds matches) and some noise, 128 MiB: ARJ's own speed range.
if [ ! -f text.bin ]; then
  python3 - <<'PY'
import random
random.seed(1)
words = [''.join(random.choice('abcdefghijklmnop') for _ in range(random.randint(2, 10))) for _ in range(5000)]
with open('text.bin', 'wb') as f:
    left = 128 << 20
    while left > 0:
        chunk = (' '.join(random.choice(words) for _ in range(20000)) + '\n').encode()
        chunk += random.randbytes(2000)
        chunk = chunk[:left]
        f.write(chunk)
        left -= len(chunk)
PY
fi

echo "# Codec benchmarks ($(date -u +%Y-%m-%d), $(nproc) cores)" >> "$results"
for m in 1 4; do
  [ -f "m$m.arj" ] || arj a -y -m$m "m$m.arj" text.bin >/dev/null
  echo "## ARJ method $m: $(stat -c %s m$m.arj) bytes from 128 MiB" >> "$results"
  hyperfine --warmup 1 --runs 8 --export-markdown "arj$m.md" \
    --prepare "rm -rf out && mkdir out && sync" \
    -n UnArj32j "$call $bin/UnArj32j.so Unarj 'x -hk -jyc \"$work/m$m.arj\" \"$work/out/\"'" \
    -n "arj x" "arj x -y m$m.arj out/ >/dev/null" \
    -n "7zz x" "7zz x -y -oout m$m.arj >/dev/null"
  cat "arj$m.md" >> "$results"
  rm -rf out && mkdir out
  echo "peak RSS KiB: UnArj32j $(peak "$call $bin/UnArj32j.so Unarj 'x -hk -jyc \"$work/m$m.arj\" \"$work/out/\"'")," \
       "arj $(rm -rf out; mkdir out; peak "arj x -y m$m.arj out/")," \
       "7zz $(rm -rf out; mkdir out; peak "7zz x -y -oout m$m.arj")" >> "$results"
  cmp out/text.bin text.bin
  echo >> "$results"
done

# Splitting and joining 1 GiB into 100 MiB pieces.
[ -f big.bin ] || { cat text.bin text.bin text.bin text.bin text.bin text.bin text.bin text.bin > big.bin; }
echo "## Split 1 GiB into 100 MiB pieces" >> "$results"
hyperfine --warmup 1 --runs 8 --export-markdown split.md \
  --prepare "rm -rf pieces && mkdir pieces && sync" \
  -n "Jack -m0" "$call $bin/Jack32.so Jack '-r -m0 -v:102400 \"$work/big.bin\" \"$work/pieces/\"'" \
  -n "Jack -m1 (with the joiner script)" "$call $bin/Jack32.so Jack '-r -m1 -v:102400 \"$work/big.bin\" \"$work/pieces/\"'" \
  -n "split" "split -b 100M big.bin pieces/big.bin."
cat split.md >> "$results"
rm -rf pieces && mkdir pieces
echo "peak RSS KiB: Jack -m0 $(peak "$call $bin/Jack32.so Jack '-r -m0 -v:102400 \"$work/big.bin\" \"$work/pieces/\"'")" >> "$results"
mkdir -p splitp && rm -f splitp/* && split -b 100M big.bin splitp/big.bin.
echo "## Join the pieces again" >> "$results"
hyperfine --warmup 1 --runs 8 --export-markdown join.md \
  --prepare "rm -rf joined && mkdir joined && sync" \
  -n "Jack -c" "$call $bin/Jack32.so Jack '-c \"$work/pieces/big.bin.005\" \"$work/joined//\"'" \
  -n "cat" "cat splitp/big.bin.* > joined/big.bin"
cat join.md >> "$results"
rm -rf joined && mkdir joined
echo "peak RSS KiB: Jack -c $(peak "$call $bin/Jack32.so Jack '-c \"$work/pieces/big.bin.005\" \"$work/joined//\"'")" >> "$results"
cmp joined/big.bin big.bin
cat "$results"
