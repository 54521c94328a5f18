#!/bin/sh
# Makes the wine prefix the self-extracting program tests share, once (a later run finds it ready), and
# starts its wineserver so that it stays up between the tests' programs instead of starting for each one
# (0.2 s a program instead of 1 s). Usage: wine_prefix.sh PREFIX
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
# Up until 60 s after the run's last program. A server already up (a run moments ago) serves this run too.
wineserver -p60 </dev/null >/dev/null 2>&1
test -f "$WINEPREFIX/system.reg"
