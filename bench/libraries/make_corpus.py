#!/usr/bin/env python3
"""Writes the reading benchmark's corpus: many small files, a few big ones, Japanese folder and file names.

make_corpus.py OUT_DIR [--megabytes 300] [--seed 1]
The same arguments always give the same bytes, so runs on different days compare.
About 60% of the bytes are in small files (0.5 to 48 KiB), the rest in a few big ones; text compresses about
3:1, a quarter of the bytes are incompressible (as photos and archives inside a user's folder are).
"""
import argparse
import os
import random

# Names as a Japanese user has them, including 表 and ソ whose second CP932 byte is 0x5C (the Windows separator).
FOLDERS = ["資料", "表計算", "報告書", "写真", "議事録", "ソフト", "開発/ソース", "開発/文書", "旅行/京都", "予定表",
           "ｶﾀｶﾅ", "mixed 名前", "data"]
STEMS = ["報告", "表", "会議メモ", "見積書", "請求書", "ソース", "能力", "予定", "memo", "readme", "ﾃｽﾄ", "データ"]
EXTS = [".txt", ".csv", ".log", ".html", ".dat"]


def text_pool(rng, size):
    """A block of word-like text, cut into files by random slices (cheap, and it compresses like prose)."""
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(4000)]
    words += ["日本語", "圧縮", "解凍", "ファイル", "フォルダ", "表示", "設定"]
    out, total = [], 0
    while total < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + "\n"
        out.append(line)
        total += len(line.encode())
    return "".join(out).encode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--megabytes", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    budget = args.megabytes * 1024 * 1024
    pool = text_pool(rng, 8 * 1024 * 1024)
    os.makedirs(args.out, exist_ok=True)

    def text_bytes(n, tag):
        start = rng.randrange(0, len(pool) - 1)
        chunk = (pool[start:] + pool)[:max(0, n - len(tag))]
        return tag + chunk

    written = 0
    small_budget = budget * 6 // 10
    i = 0
    while written < small_budget:
        folder = os.path.join(args.out, rng.choice(FOLDERS), "%s%02d" % (rng.choice(["第", "組", "g"]), i % 40))
        os.makedirs(folder, exist_ok=True)
        name = "%s_%05d%s" % (rng.choice(STEMS), i, rng.choice(EXTS))
        size = int(rng.triangular(512, 48 * 1024, 4 * 1024))
        if rng.random() < 0.25:
            data = rng.randbytes(size)
        else:
            data = text_bytes(size, ("file %d\n" % i).encode())
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        written += len(data)
        i += 1

    big_folder = os.path.join(args.out, "大きなファイル")
    os.makedirs(big_folder, exist_ok=True)
    rest = budget - written
    bigs = [("記録.log", 0.35, "text"), ("画像アーカイブ.bin", 0.25, "random"), ("表データ.csv", 0.25, "text"),
            ("バックアップ.img", 0.15, "mixed")]
    for name, share, kind in bigs:
        size = int(rest * share)
        with open(os.path.join(big_folder, name), "wb") as f:
            left = size
            while left > 0:
                n = min(left, 4 * 1024 * 1024)
                if kind == "random" or (kind == "mixed" and rng.random() < 0.5):
                    f.write(rng.randbytes(n))
                else:
                    f.write(text_bytes(n, b""))
                left -= n
        written += size
    print("%s: %d small files, %d big ones, %.1f MB" % (args.out, i, len(bigs), written / 1e6))


if __name__ == "__main__":
    main()
