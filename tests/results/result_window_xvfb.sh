#!/usr/bin/env bash
# Under a virtual X display with a window manager: a real test run and an extraction run with Japanese names,
# screenshots of the result window written to <out folder>/result_test.png and result_extract.png.
# Usage: tests/results/result_window_xvfb.sh <build folder> <out folder>
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  QT_QPA_PLATFORM=xcb "$0/tests-bin/zt_result_window_shot" "$1" "$2/result_test.png" "$2/result_extract.png"
' "$build" "$work" "$out"
echo "written: $out/result_test.png $out/result_extract.png"
