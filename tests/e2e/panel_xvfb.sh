#!/usr/bin/env bash
# Starts the real program under Xvfb with openbox, takes a screenshot, and checks that "TopMost" puts the
# panel into and out of the always-on-top band (_NET_WM_STATE_ABOVE) at once, on the same window, and that
# closing it writes the settings file.
# With a drag source program (tests/e2e/drag_source.cpp) it also drops a picture on the logo from that
# other program, as a file manager would, and checks that the drag ends with "copy" and the panel takes
# the picture's size.
# Usage: panel_xvfb.sh [program-folder] [output-folder] [drag-source]   (exit 77 = skipped: a tool is missing)
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-}
if [ -z "$bin" ]; then
  bin=$(ls -td "$here"/build*/bin 2>/dev/null | while read -r d; do [ -x "$d/Zemtropa" ] && echo "$d" && break; done)
fi
out=${2:-$(mktemp -d /tmp/zt-e2e.XXXXXX)}
drag=${3:-}
mkdir -p "$out"

for tool in Xvfb openbox xdotool xprop import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$bin/Zemtropa" ] || { echo "FAIL: no Zemtropa in '$bin'"; exit 1; }

work=$(mktemp -d /tmp/zt-e2e-prog.XXXXXX)
prog="$work/prog"
mkdir -p "$prog"
cp "$bin/Zemtropa" "$prog/"
cp "$bin"/*.so "$bin"/logo.jpg "$prog/" 2>/dev/null || true

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

# A free display number.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

QT_LOGGING_RULES="${ZT_E2E_LOG:-}" QT_QPA_PLATFORM=xcb HOME="$work" LANG=C.UTF-8 "$prog/Zemtropa" >"$out/zemtropa.log" 2>&1 &
zt=$!
pids+=($zt)
wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Zemtropa$' | head -1)
[ -n "$wid" ] || { echo "FAIL: the panel did not appear"; cat "$out/zemtropa.log"; exit 1; }
sleep 0.5

above() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
not_above() { ! above; }
same_window() { [ "$(xdotool search --onlyvisible --name '^Zemtropa$' | head -1)" = "$wid" ]; }

# Client geometry in pixels; chkTop sits 725 twips from the right and 765 from the bottom, 735 x 255.
eval "$(xdotool getwindowgeometry --shell "$wid")"
cx=$(( (WIDTH * 15 - 725 + 367) / 15 )); cy=$(( (HEIGHT * 15 - 765 + 127) / 15 ))
echo "panel: window $wid, client ${WIDTH}x${HEIGHT} at $X,$Y; chkTop at $cx,$cy"
frame=$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //')
echo "frame extents (left, right, top, bottom): $frame"

import -window root "$out/panel.png"
check "fresh start is always on top" above

# The "Supported" label's tooltip lists the libraries found; the test zone's tooltip is Japanese text.
xdotool mousemove --window "$wid" $(( (WIDTH * 15 - 1695 + 700) / 15 )) $(( (HEIGHT * 15 - 200 + 60) / 15 ))
sleep 1.5
import -window root "$out/panel-tooltip-dll.png"
xdotool mousemove --window "$wid" 30 $(( HEIGHT * 3 / 4 ))
sleep 1.5
import -window root "$out/panel-tooltip-test.png"
xdotool mousemove 900 700
sleep 0.3

xdotool mousemove --window "$wid" "$cx" "$cy" click 1
sleep 0.4
import -window root "$out/panel-topmost-off.png"
check "unchecking TopMost leaves the band" not_above
check "the window was not re-created" same_window
xdotool mousemove --window "$wid" "$cx" "$cy" click 1
sleep 0.4
check "checking TopMost enters the band again" above
check "still the same window" same_window

# Right-button release over the compress zone opens the settings menu.
xdotool mousemove --window "$wid" 20 20 click 3
sleep 0.4
import -window root "$out/panel-menu.png"
xdotool key Escape
sleep 0.2

# A picture dragged from another program onto the logo: the drag ends at once with "copy", then the
# panel shows it as the wallpaper and its client area takes the picture's size.
if [ -n "$drag" ] && [ -x "$drag" ]; then
  convert -size 300x200 xc:'#5080b0' "BMP3:$work/wall.bmp"
  lx=$(( (WIDTH * 15 - 775 + 367) / 15 )); ly=$(( (HEIGHT * 15 - 1170 + 187) / 15 ))
  # Qt's own XDND data transfer between two programs under Xvfb now and then times out (about one drag
  # in five here, seen on both sides' logs with ZT_E2E_LOG="qt.qpa.xdnd=true"); a second drag is allowed.
  for attempt in 1 2; do
    "$drag" "$work/wall.bmp" >"$work/drag.out" 2>&1 &
    dpid=$!
    pids+=($dpid)
    swid=$(timeout 10 xdotool search --sync --onlyvisible --name '^zt-drag-source$' | head -1)
    [ -n "$swid" ] || { echo "FAIL: the drag source did not appear"; fail=1; break; }
    xdotool mousemove --window "$wid" "$lx" "$ly"; eval "$(xdotool getmouselocation --shell)"; tx=$X; ty=$Y
    xdotool mousemove --window "$swid" 60 60; eval "$(xdotool getmouselocation --shell)"; sx=$X; sy=$Y
    xdotool mousedown 1
    sleep 0.2
    for i in $(seq 1 12); do
      xdotool mousemove $(( sx + (tx - sx) * i / 12 )) $(( sy + (ty - sy) * i / 12 ))
      sleep 0.05
    done
    sleep 0.3
    xdotool mouseup 1
    for _ in $(seq 30); do kill -0 "$dpid" 2>/dev/null || break; sleep 0.1; done
    sleep 0.5
    grep -qx "Back=$work/wall.bmp" "$prog/Zemtropa.ini" && break
    echo "note: drag $attempt did not deliver its data"
  done
  cp "$work/drag.out" "$out/drag.log"
  check "the drag source is released with a copy" grep -q 'drop action 1$' "$work/drag.out"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "panel after the picture drop: client ${WIDTH}x${HEIGHT}"
  check "the client area takes the picture's 300x200" [ "${WIDTH}x${HEIGHT}" = 300x200 ]
  check "the wallpaper's path is stored at once" grep -qx "Back=$work/wall.bmp" "$prog/Zemtropa.ini"
  import -window root "$out/panel-wallpaper.png"
fi

# The close box's way: the window manager asks the panel to close.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool key alt+F4
for _ in $(seq 50); do kill -0 "$zt" 2>/dev/null || break; sleep 0.1; done
check "closing the panel ends the program" bash -c "! kill -0 $zt 2>/dev/null"
check "closing wrote the settings file" grep -q '^TopMost=-1' "$prog/Zemtropa.ini"
[ -f "$prog/Zemtropa.ini" ] && cp "$prog/Zemtropa.ini" "$out/"

echo "screenshots in $out"
exit $fail
