#!/usr/bin/env bash
# Times the compression run against the fastest independent packers of each format on the same tree, and shows
# the run's own work (response file, name checks, rename, result line) apart from the library's.
#   bench/runs/compress.sh <build folder> [work folder]
# Environment: TREE_MB=100 (the tree packed), MANY=1000 (top-level files of the many-items drop), RUNS=3.
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
tree_mb=${TREE_MB:-100}
many=${MANY:-1000}
runs=${RUNS:-3}
driver="$build/bench-bin/zt_bench_compress"
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)

echo "== corpus in $work"
if [ ! -d "$work/tree/pkg" ]; then
  mkdir -p "$work/tree/pkg"
  python3 "$here/make_tree.py" "$work/tree/pkg" "$tree_mb"
fi
if [ ! -d "$work/many" ]; then
  mkdir -p "$work/many"
  for i in $(seq -w 1 "$many"); do printf 'small file %s\n' "$i" >"$work/many/f$i.txt"; done
fi
echo "   tree: $(find "$work/tree/pkg" -type f | wc -l) files, $(du -sm "$work/tree/pkg" | cut -f1) MB"

# One row per format: list text, extension, the peers (commands run in $work/tree, writing out.<ext>).
rows=(
  "Tar|tar|tar -cf out.tar pkg|bsdtar -cf out.tar pkg"
  "Tar(gzip)|tgz|tar -I pigz -cf out.tgz pkg|bsdtar -czf out.tgz pkg"
  "Tar(bzip2)|bz2|tar -I lbzip2 -cf out.bz2 pkg|bsdtar -cjf out.bz2 pkg"
  "Zip|zip|zip -qr out.zip pkg|7zz a -bd -tzip out.zip pkg"
  "Lha|lzh|jlha a out.lzh pkg"
  "Cab|cab|gcab -c -z out.cab pkg"
)
for row in "${rows[@]}"; do
  IFS='|' read -r format ext peers <<<"$row"
  echo
  echo "== $format: the run (bundle.$ext) against the peers"
  rm -f "$work/tree/bundle.$ext"
  if ! line=$("$driver" "$format" bundle "$work/tree/pkg" 2>&1); then
    echo "   not measured: $(echo "$line" | tail -1)"
    rm -f "$work/tree/bundle.$ext" "$work"/tree/~zt*
    continue
  fi
  echo "$line" | sed 's/^/   /'
  for _ in $(seq 2 "$runs"); do
    rm -f "$work/tree/bundle.$ext"
    "$driver" "$format" bundle "$work/tree/pkg" | head -1 | sed 's/^/   /'
  done
  commands=("$driver '$format' bundle '$work/tree/pkg'")
  IFS='|' read -ra peer_list <<<"$peers"
  for p in "${peer_list[@]}"; do
    command -v "${p%% *}" >/dev/null && commands+=("cd '$work/tree' && $p")
  done
  (cd "$work/tree" && hyperfine --style basic --runs "$runs" \
    --prepare "rm -f '$work/tree/bundle.$ext' '$work/tree/out.$ext'" "${commands[@]}" 2>&1 | sed 's/^/   /')
  rm -f "$work/tree/bundle.$ext" "$work/tree/out.$ext"
done

echo
echo "== one drop of $many small files (Tar): the response file lists every item"
items=("$work"/many/*.txt)
for _ in $(seq "$runs"); do
  rm -f "$work/many/bundle.tar"
  line=$("$driver" Tar bundle "${items[@]}" 2>&1) || true
  echo "$line" | head -1 | sed 's/^/   /'
done
rm -f "$work/many/bundle.tar"
