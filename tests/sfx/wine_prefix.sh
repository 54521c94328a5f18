#!/bin/sh
# Makes the wine prefix the self-extracting program tests share, once (a later run finds it ready), and
# starts its wineserver so that it stays up between the tests' programs instead of starting for each one
# (0.2 s a program instead of 1 s). The tests of the windowed forms get a second prefix, a copy of the first
# with its files linked (only the registry, which wine rewrites, copied). Usage: wine_prefix.sh PREFIX WINDOWS
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed: the tests that run the made programs skip"
  exit 0
fi
export WINEPREFIX="$1" WINEDEBUG=-all DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
fi
if [ -n "${2:-}" ] && [ ! -f "$2/system.reg" ] && [ -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$2"
  cp -al "$WINEPREFIX" "$2"
  for f in system.reg user.reg userdef.reg .update-timestamp; do
    if [ -f "$WINEPREFIX/$f" ]; then rm -f "$2/$f"; cp -p "$WINEPREFIX/$f" "$2/$f"; fi
  done
fi
# Up until 60 s after the run's last program. A server already up (a run moments ago) serves this run too.
wineserver -p60 </dev/null >/dev/null 2>&1
test -f "$WINEPREFIX/system.reg"
