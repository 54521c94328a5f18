#!/usr/bin/env bash
# The set-up script a fresh machine starts with: it must parse, hold no unresolved merge, and name only Debian
# packages that exist (a name apt does not know makes the whole install fail).
# Usage: check_setup.sh <scripts/setup.sh>        (exit 77 = skipped: no apt here)
set -uo pipefail
setup=$1
bash -n "$setup" || { echo "FAIL: $setup does not parse"; exit 1; }
if grep -nE '^(<<<<<<<|=======|>>>>>>>)' "$setup"; then echo "FAIL: merge markers in $setup"; exit 1; fi
command -v apt-cache >/dev/null || { echo "SKIP: apt-cache is not here to ask about the package names"; exit 77; }
mapfile -t packages < <("$setup" --list --tests --with-bench)
# One question for all of them: apt-cache policy names each package it knows, with a candidate to install.
known=$(apt-cache policy "${packages[@]}" 2>/dev/null | awk '/^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) }
  /^  Candidate:/ && $2 != "(none)" { print name }')
fail=0
for p in "${packages[@]}"; do
  grep -qx "$p" <<<"$known" || { echo "FAIL: apt has no package $p to install"; fail=1; }
done
[ $fail = 0 ] && echo "ok: ${#packages[@]} package names, all known to apt"
exit $fail
