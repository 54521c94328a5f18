#!/bin/bash
# pack_corpus.sh CORPUS_DIR ARCHIVE_DIR: packs the corpus once per format with the usual tool of each format.
# Writes ARCHIVE_DIR/corpus.{zip,tar,tar.gz,tar.bz2,tar.xz,tar.zst,lzh,cab,arj}; a format whose tool is missing is
# left out.
set -euo pipefail
corpus=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
cd "$corpus"
export LC_ALL=C.UTF-8

have() { command -v "$1" >/dev/null 2>&1; }

rm -f "$out"/corpus.*
if have zip; then zip -qr -1 "$out/corpus.zip" . -x '.*'; fi
# The top-level names rather than ".": no "./" member, as most tars from other people have.
bsdtar -cf "$out/corpus.tar" -- *
bsdtar -czf "$out/corpus.tar.gz" -- *
# One bzip2 stream, as bzip2 and bsdtar write it (lbzip2's own output would be the same shape).
bsdtar -cjf "$out/corpus.tar.bz2" -- *
# xz -T0 writes independent blocks (a parallel decoder can use them); zstd one frame, as zstd -T0 writes it.
if have xz; then xz -T0 -6 < "$out/corpus.tar" > "$out/corpus.tar.xz"; fi
if have zstd; then zstd -q -T0 -3 < "$out/corpus.tar" > "$out/corpus.tar.zst"; fi
# jlha: 'a' adds, 'q' quiet; LHA stores its names in code page 932 as Japanese Windows does.
if have jlha; then find . -type f -printf '%P\n' | sort | tr '\n' '\0' | xargs -0 jlha aq "$out/corpus.lzh" >/dev/null; rm -f "$out/corpus.bak"; fi
# gcab takes the member list on its command line; -z is MSZIP, the method Windows' makecab uses by default.
if have gcab; then
  mapfile -t files < <(find . -type f -printf '%P\n' | sort)
  gcab -cz "$out/corpus.cab" "${files[@]}"
fi
# arj: -r recurses (arj expands the quoted '*' itself), -m1 is its best method, -y answers yes.
if have arj; then arj a -r -m1 -y "$out/corpus.arj" '*' >/dev/null; fi
ls -l "$out"
