#!/usr/bin/env bash
# Times the test run and the extraction run against the independent tools on the same files.
#   bench/runs/run.sh <build folder> [work folder]
# Environment: SMALL=10000 (small archives for the test run), BIG_MB=1024 (the one big archive),
# TREE_MB=100 (the tree packed for the extraction comparison).
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
small=${SMALL:-10000}
big_mb=${BIG_MB:-1024}
tree_mb=${TREE_MB:-100}
driver="$build/bench-bin/zt_bench_runs"
export LC_ALL=C.UTF-8
TIMEFORMAT=%R

secs() { { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "== corpus in $work"
if [ ! -d "$work/small" ]; then
  mkdir -p "$work/small" "$work/seed"
  printf 'hello %s\n' {1..50} > "$work/seed/a.txt"
  (cd "$work/seed" && zip -q ../seed.zip a.txt)
  python3 - "$work/seed.zip" "$work/small" "$small" <<'PY'
import shutil, sys
src, folder, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(n):
    shutil.copyfile(src, f"{folder}/s{i:05d}.zip")
PY
fi
if [ ! -f "$work/big.zip" ]; then
  mkdir -p "$work/bigsrc"
  head -c "$((big_mb * 1024 * 1024))" /dev/urandom > "$work/bigsrc/member.bin"
  (cd "$work/bigsrc" && zip -q -0 ../big.zip member.bin)
  rm -rf "$work/bigsrc"
fi
if [ ! -d "$work/tree" ]; then
  mkdir -p "$work/tree/pkg"
  python3 "$(dirname "$0")/make_tree.py" "$work/tree/pkg" "$tree_mb"
  (cd "$work/tree" && zip -qr ../pkg.zip pkg && bsdtar -czf ../pkg.tar.gz pkg && bsdtar -cjf ../pkg.tar.bz2 pkg)
fi

echo
echo "== test run over $small small ZIP archives"
mapfile -t files < <(ls "$work"/small/*.zip)
run=$(secs "$driver" test "${files[@]}")
"$driver" test "${files[@]}" | sed 's/^/   /'
z7=$(secs 7zz t "$work/small/*.zip")
uz=$(secs unzip -tq "$work/small/*.zip")
printf '   run %ss   7zz t %ss   unzip -t %ss   run/7zz %s   run/unzip %s\n' "$run" "$z7" "$uz" "$(ratio "$run" "$z7")" "$(ratio "$run" "$uz")"

echo
echo "== test run over one ${big_mb} MB archive"
run=$(secs "$driver" test "$work/big.zip")
"$driver" test "$work/big.zip" | sed 's/^/   /'
z7=$(secs 7zz t "$work/big.zip")
uz=$(secs unzip -tq "$work/big.zip")
printf '   run %ss   7zz t %ss   unzip -t %ss   run/7zz %s   run/unzip %s\n' "$run" "$z7" "$uz" "$(ratio "$run" "$z7")" "$(ratio "$run" "$uz")"

echo
echo "== extraction run (Folder and the lift on) against bsdtar -xf and 7zz x, ${tree_mb} MB tree"
for a in pkg.zip pkg.tar.gz pkg.tar.bz2; do
  rm -rf "$work/out" && mkdir -p "$work/out" && cp "$work/$a" "$work/out/"
  run=$(secs "$driver" extract "$work/out/$a")
  rm -rf "$work/out" && mkdir -p "$work/out" && cp "$work/$a" "$work/out/"
  line=$("$driver" extract "$work/out/$a")
  [ -d "$work/out/pkg" ] || { echo "   $a: the output is not where it belongs"; exit 1; }
  rm -rf "$work/bt" && mkdir -p "$work/bt"
  bt=$(secs bsdtar -xf "$work/$a" -C "$work/bt")
  rm -rf "$work/7z" && mkdir -p "$work/7z"
  if [ "$a" = pkg.zip ]; then z7=$(secs 7zz x -y -o"$work/7z" "$work/$a")
  else z7=$(secs sh -c "7zz x -so '$work/$a' | 7zz x -si -ttar -y -o'$work/7z'"); fi
  printf '   %-12s run %ss   bsdtar %ss   7zz %ss   run/bsdtar %s   run/7zz %s\n' "$a" "$run" "$bt" "$z7" \
    "$(ratio "$run" "$bt")" "$(ratio "$run" "$z7")"
  echo "$line" | sed 's/^/      /'
done

echo
echo "== extraction run over 1000 small ZIP archives in one drop (Folder and the lift on)"
rm -rf "$work/many" && mkdir -p "$work/many"
cp "${files[@]:0:1000}" "$work/many/"
mapfile -t many < <(ls "$work"/many/*.zip)
"$driver" extract "${many[@]}" | sed 's/^/   /'
echo "   folders made: $(find "$work/many" -mindepth 1 -maxdepth 1 -type d | wc -l)"
rm -rf "$work/out" "$work/bt" "$work/7z" "$work/many"
