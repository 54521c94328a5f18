#!/usr/bin/env bash
# The set-up script a fresh machine starts with: it must parse, hold no unresolved merge, and name only Debian
# packages that exist (a name apt does not know makes the whole install fail).
# Usage: check_setup.sh <scripts/setup.sh>        (exit 77 = skipped: no apt here)
set -uo pipefail
setup=$1
bash -n "$setup" || { echo "FAIL: $setup does not parse"; exit 1; }
if grep -nE '^(<<<<<<<|=======|>>>>>>>)' "$setup"; then echo "FAIL: merge markers in $setup"; exit 1; fi
command -v apt-cache >/dev/null || { echo "SKIP: apt-cache is not here to ask about the package names"; exit 77; }
fail=0
for p in $("$setup" --list --tests --with-bench); do
  if ! apt-cache show --no-all-versions "$p" >/dev/null 2>&1; then echo "FAIL: apt knows no package $p"; fail=1; fi
done
[ $fail = 0 ] && echo "ok: $(bash "$setup" --list --tests --with-bench | wc -l) package names, all known to apt"
exit $fail
