#!/usr/bin/env bash
# The README's screenshots, taken under a virtual X display with a window manager: the panel as a first start
# shows it, and the result window after a real test run on archives with Japanese names (the extraction run's
# window too, for a person to look at). Needs a build with the tests (scripts/test.sh) and Xvfb and openbox.
# Usage: scripts/screenshots.sh [build folder] [out folder]      (default: build, docs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mkdir -p "${2:-$here/docs}"
out=$(cd "${2:-$here/docs}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fixed-size screen; the archives lie in a folder with a name of its own, so that the lines show it.
xvfb-run -a -s "-screen 0 1024x600x24" bash -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  mkdir -p "$1/ダウンロード"
  LANG=C.UTF-8 QT_QPA_PLATFORM=xcb "$0/tests-bin/zt_result_window_shot" "$1/ダウンロード" "$1/result_test.png" \
    "$1/result_extract.png" "$1/panel.png"
' "$build" "$work"
# Small files for the repository: 64 colours are plenty for a window of flat colours and text.
for name in panel result_test; do
  convert "$work/$name.png" -strip -colors 64 "PNG8:$out/$name.png"
done
echo "written: $out/panel.png $out/result_test.png"
