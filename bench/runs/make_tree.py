#!/usr/bin/env python3
"""Writes the benchmark tree: files of 200 B to 200 KB, half text and half random bytes, 100 to a folder,
until the tree holds the asked number of megabytes. The seed fixes the names and sizes; the random halves
are new each time.
   make_tree.py <folder> <megabytes>"""
import os
import random
import sys

root, mb = sys.argv[1], int(sys.argv[2])
random.seed(7)
total, i = 0, 0
while total < mb * 1024 * 1024:
    d = f"{root}/d{i // 100:03d}"
    os.makedirs(d, exist_ok=True)
    size = random.choice([200, 2000, 20000, 200000])
    text = (f"line {i} " * (size // 8 + 1))[:size // 2].encode() + os.urandom(size // 2)
    with open(f"{d}/f{i:05d}.dat", "wb") as f:
        f.write(text)
    total += size
    i += 1
