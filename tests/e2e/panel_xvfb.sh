#!/usr/bin/env bash
# Starts the real program under Xvfb with openbox, takes a screenshot, and checks that "TopMost" puts the
# panel into and out of the always-on-top band (_NET_WM_STATE_ABOVE) at once, on the same window, and that
# closing it, or ending it with SIGTERM as a logout does, writes the settings file.
# With a drag source program (tests/e2e/drag_source.cpp, Qt) it also drops files from that other program, as
# a file manager would: a picture on the logo (the panel takes it as wallpaper and its size), then, in a
# second start, two archives on "解凍" (they are unpacked into folders named after them) and two on "検査"
# (the result window "検査結果" opens with one line per archive), then a file and a folder on "圧縮" (the
# dialog opens with the stored format, its split settings open over it, a typed name and Enter make the
# archive, which bsdtar unpacks to exactly the dropped items), and the version window from the menu. A GTK drag source
# (tests/e2e/gtk_drag_source.c), when given, makes the "検査" drop, so both toolkits' XDND sides are used.
# Each drop is tried at most twice; a second try is reported as "note: retry".
# Usage: panel_xvfb.sh [program-folder] [output-folder] [drag-source] [gtk-drag-source]
#   (exit 77 = skipped: a tool is missing)
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-}
if [ -z "$bin" ]; then
  bin=$(ls -td "$here"/build*/bin 2>/dev/null | while read -r d; do [ -x "$d/Zemtropa" ] && echo "$d" && break; done)
fi
out=${2:-$(mktemp -d /tmp/zt-e2e.XXXXXX)}
drag=${3:-}
gtkdrag=${4:-}
mkdir -p "$out"

for tool in Xvfb openbox xdotool xprop import convert zip bsdtar; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$bin/Zemtropa" ] || { echo "FAIL: no Zemtropa in '$bin'"; exit 1; }

work=$(mktemp -d /tmp/zt-e2e-prog.XXXXXX)
prog="$work/prog"
mkdir -p "$prog"
cp "$bin/Zemtropa" "$prog/"
cp "$bin"/*.so "$bin"/logo.jpg "$bin"/zemtropa_help.html "$prog/" 2>/dev/null || true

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
# Every Qt program here runs on that display, whatever the caller set (the test suite runs Qt offscreen).
export QT_QPA_PLATFORM=xcb
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

QT_LOGGING_RULES="${ZT_E2E_LOG:-}" HOME="$work" LANG=C.UTF-8 "$prog/Zemtropa" >"$out/zemtropa.log" 2>&1 &
zt=$!
pids+=("$zt")
wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Zemtropa$' | head -1)
[ -n "$wid" ] || { echo "FAIL: the panel did not appear"; cat "$out/zemtropa.log"; exit 1; }
sleep 0.5

above() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
not_above() { ! above; }
same_window() { [ "$(xdotool search --onlyvisible --name '^Zemtropa$' | head -1)" = "$wid" ]; }

# Client geometry in pixels; chkTop sits 725 twips from the right and 765 from the bottom, 735 x 255.
find_toggle() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  cx=$(( (WIDTH * 15 - 725 + 367) / 15 )); cy=$(( (HEIGHT * 15 - 765 + 127) / 15 ))
}
find_toggle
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

# One drag from a source program to a point of the screen, tried at most twice:
#   drag_drop <what> <screen-x> <screen-y> <check-command> <source> [source args...]
# The source is a separate program, as a file manager is; it prints "drop action N" once its drag has ended
# and serves the data until it is ended. The check runs (polled for up to 10 s) once the drop is done.
retries=0
drag_drop() {
  local what=$1 tx=$2 ty=$3 check_cmd=$4 source=$5 attempt dpid swid name
  shift 5
  name='^zt-drag-source$'
  [ "$source" = "$gtkdrag" ] && name='^zt-gtk-drag-source$'
  for attempt in 1 2; do
    "$source" "$@" >"$work/drag.out" 2>&1 &
    dpid=$!
    pids+=("$dpid")
    swid=$(timeout 10 xdotool search --sync --onlyvisible --name "$name" | head -1)
    [ -n "$swid" ] || { echo "FAIL: the drag source did not appear"; return 1; }
    sleep 0.2
    xdotool mousemove --window "$swid" 60 60
    eval "$(xdotool getmouselocation --shell)"
    local sx=$X sy=$Y i
    xdotool mousedown 1
    sleep 0.2
    for i in $(seq 1 12); do
      xdotool mousemove $(( sx + (tx - sx) * i / 12 )) $(( sy + (ty - sy) * i / 12 ))
      sleep 0.05
    done
    sleep 0.3
    xdotool mouseup 1
    for _ in $(seq 50); do grep -q '^drop action' "$work/drag.out" && break; sleep 0.1; done
    local ok=1
    for _ in $(seq 100); do $check_cmd && { ok=0; break; }; sleep 0.1; done
    cp "$work/drag.out" "$out/drag-${what// /-}.log"
    kill "$dpid" 2>/dev/null; wait "$dpid" 2>/dev/null
    if [ $ok = 0 ]; then
      [ "$attempt" = 2 ] && { echo "note: retry: $what needed a second drag"; retries=$((retries + 1)); }
      check "the drag of $what ends with a copy" grep -q '^drop action 1$' "$out/drag-${what// /-}.log"
      return 0
    fi
    echo "note: drag $attempt of $what did not arrive ($(grep '^drop action' "$out/drag-${what// /-}.log"))"
  done
  return 1
}

# Screen position of a point given in twips inside the panel's client area (xdotool's window geometry
# is off by the frame under openbox; its pointer moves relative to a window are not).
at_twips() {
  xdotool mousemove --window "$wid" $(( $1 / 15 )) $(( $2 / 15 ))
  eval "$(xdotool getmouselocation --shell)"
  echo "$X" "$Y"
}
panel_origin() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  W=$(( WIDTH * 15 )) H=$(( HEIGHT * 15 ))
}

# A picture dragged from another program onto the logo: the panel shows it as the wallpaper and its client
# area takes the picture's size.
if [ -n "$drag" ] && [ -x "$drag" ]; then
  convert -size 300x200 xc:'#5080b0' "BMP3:$work/wall.bmp"
  panel_origin
  wallpaper_stored() { grep -qx "Back=$work/wall.bmp" "$prog/Zemtropa.ini" 2>/dev/null; }
  # shellcheck disable=SC2046
  check "a picture dragged from another program becomes the wallpaper" \
    drag_drop "the picture" $(at_twips $(( W - 775 + 367 )) $(( H - 1170 + 187 ))) wallpaper_stored "$drag" "$work/wall.bmp"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "panel after the picture drop: client ${WIDTH}x${HEIGHT}"
  check "the client area takes the picture's 300x200" [ "${WIDTH}x${HEIGHT}" = 300x200 ]
  import -window root "$out/panel-wallpaper.png"
fi

# The close box's way: the window manager asks the panel to close.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool key alt+F4
for _ in $(seq 50); do kill -0 "$zt" 2>/dev/null || break; sleep 0.1; done
check "closing the panel ends the program" bash -c "! kill -0 $zt 2>/dev/null"
check "closing wrote the settings file" grep -q '^TopMost=-1' "$prog/Zemtropa.ini"
[ -f "$prog/Zemtropa.ini" ] && cp "$prog/Zemtropa.ini" "$out/"

# A later start, with the file manager kept shut after extraction: archives dropped on the zones.
if [ -n "$drag" ] && [ -x "$drag" ]; then
  sed -i 's/^FolderOpen=.*/FolderOpen=0/' "$prog/Zemtropa.ini"
  # The compression dialog opens on the stored format: ZIP where its packer is there, else TAR.
  pack_code=TAR pack_ext=tar
  [ -f "$prog/Zip32j.so" ] && pack_code=ZIP pack_ext=zip
  sed -i "/^\[Main\]/a DefaultArcType=$pack_code" "$prog/Zemtropa.ini"
  arcs="$work/archives"
  mkdir -p "$arcs/src/sub"
  printf 'one\n' >"$arcs/src/one.txt"
  printf 'two\n' >"$arcs/src/sub/two.txt"
  printf 'three\n' >"$arcs/src/three.txt"
  (cd "$arcs/src" && zip -qr "$arcs/alpha.zip" one.txt sub && bsdtar -cf "$arcs/beta.tar" three.txt)

  QT_LOGGING_RULES="${ZT_E2E_LOG:-}" HOME="$work" LANG=C.UTF-8 "$prog/Zemtropa" >"$out/zemtropa-2.log" 2>&1 &
  zt=$!
  pids+=("$zt")
  wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Zemtropa$' | head -1)
  [ -n "$wid" ] || { echo "FAIL: the panel did not appear again"; exit 1; }
  sleep 0.5
  panel_origin

  # "Folder" is on: each archive is unpacked into a folder named after it, beside the archive.
  unpacked() {
    [ "$(cat "$arcs/alpha/one.txt" 2>/dev/null)" = one ] && [ "$(cat "$arcs/alpha/sub/two.txt" 2>/dev/null)" = two ] &&
      [ "$(cat "$arcs/beta/three.txt" 2>/dev/null)" = three ]
  }
  # Copy and move offered with move proposed, as Dolphin does: the panel takes it as a copy.
  # shellcheck disable=SC2046
  check "two archives dropped on 解凍 are unpacked into alpha/ and beta/" \
    drag_drop "two archives on 解凍" $(at_twips $(( W / 2 + 100 + (W / 2 - 100) / 2 )) $(( 50 + (H / 2 - 100) / 2 ))) \
    unpacked "$drag" --default-move "$arcs/alpha.zip" "$arcs/beta.tar"
  check "the archives are still there (copied from, not moved)" test -f "$arcs/alpha.zip" -a -f "$arcs/beta.tar"
  check "no work folder is left" bash -c "! ls -d '$arcs'/~zttmp* 2>/dev/null | grep -q ."
  ls -R "$arcs" >"$out/unpacked.txt"

  # The test zone: the result window opens over the disabled panel with one line per archive.
  result_window() { xdotool search --onlyvisible --name '^検査結果$' >/dev/null 2>&1; }
  source=$drag
  [ -n "$gtkdrag" ] && [ -x "$gtkdrag" ] && source=$gtkdrag
  echo "drag source for 検査: $source"
  # shellcheck disable=SC2046
  check "two archives dropped on 検査 open 検査結果" \
    drag_drop "two archives on 検査" $(at_twips $(( 50 + (W / 2 - 100) / 2 )) $(( H / 2 + 100 + (H / 2 - 100) / 2 ))) \
    result_window "$source" "$arcs/alpha.zip" "$arcs/beta.tar"
  sleep 0.5
  cid=$(xdotool search --onlyvisible --name '^検査結果$' | head -1)
  if [ -n "$cid" ]; then
    import -window root "$out/test-results.png"
    import -window "$cid" "$out/test-results-window.png"
    # The list (60, 60 twips; 4590 x 2580) inside its 2-pixel frame: count the bands of rows that hold text.
    lines=$(convert "$out/test-results-window.png" -crop 300x168+6+6 +repage -colorspace gray -threshold 60% \
      -negate -scale '1x168!' -depth 8 txt:- |
      awk -F'[(,)]' 'NR > 1 { dark = ($7 + 0) > 0 } NR > 1 && dark && !was { n++ } NR > 1 { was = dark } END { print n + 0 }')
    echo "result window: $lines lines of text"
    check "the result window holds one line per archive" [ "$lines" = 2 ]
    xdotool windowactivate --sync "$cid" >/dev/null 2>&1
    xdotool key alt+F4
    sleep 0.3
  fi

  # The compress zone: a file and a folder with Japanese names dropped on 圧縮 open the dialog "圧縮" with the
  # stored format selected (set before this start); "Jack設定" opens the split settings over it; a typed name
  # and Enter make the archive beside the items under its own name, which an independent tool unpacks.
  pack="$work/packing"
  mkdir -p "$pack/写真/旅行"
  printf '資料の中身\n' >"$pack/資料.txt"
  printf 'beach\n' >"$pack/写真/旅行/浜.txt"
  head -c 200000 /dev/urandom >"$pack/写真/大きい.bin"
  (cd "$pack" && find 資料.txt 写真 -print0 | sort -z | xargs -0 sha1sum 2>/dev/null; find 資料.txt 写真 -type d | sort) \
    >"$work/dropped.lst"
  dialog_open() { xdotool search --onlyvisible --name '^圧縮$' >/dev/null 2>&1; }
  # shellcheck disable=SC2046
  check "a file and a folder dropped on 圧縮 open the dialog" \
    drag_drop "a file and a folder on 圧縮" $(at_twips $(( 50 + (W / 2 - 100) / 2 )) $(( 50 + (H / 2 - 100) / 2 ))) \
    dialog_open "$drag" "$pack/資料.txt" "$pack/写真"
  did=$(xdotool search --onlyvisible --name '^圧縮$' | head -1)
  if [ -n "$did" ]; then
    sleep 0.5
    import -window "$did" "$out/compress-dialog.png"
    import -window root "$out/compress-dialog-screen.png"
    # "Jack設定" at 5040, 120 twips (975 x 375).
    xdotool mousemove --window "$did" $(( (5040 + 487) / 15 )) $(( (120 + 187) / 15 )) click 1
    jack_open() { xdotool search --onlyvisible --name '^Jack32の切り裂き設定$' >/dev/null 2>&1; }
    for _ in $(seq 50); do jack_open && break; sleep 0.1; done
    check "Jack設定 opens the split settings" jack_open
    jid=$(xdotool search --onlyvisible --name '^Jack32の切り裂き設定$' | head -1)
    if [ -n "$jid" ]; then
      sleep 0.4
      import -window "$jid" "$out/split-settings.png"
      xdotool windowactivate --sync "$jid" >/dev/null 2>&1
      xdotool key Escape
      for _ in $(seq 30); do jack_open || break; sleep 0.1; done
      check "Esc closes the split settings" bash -c "! xdotool search --onlyvisible --name '^Jack32の切り裂き設定\$' >/dev/null 2>&1"
    fi
    # The name box at 3240, 1440 twips (2655 x 255), then Enter.
    xdotool windowactivate --sync "$did" >/dev/null 2>&1
    xdotool mousemove --window "$did" $(( (3240 + 1327) / 15 )) $(( (1440 + 127) / 15 )) click 1
    sleep 0.2
    xdotool type --delay 40 bundle
    sleep 0.2
    import -window "$did" "$out/compress-dialog-named.png"
    xdotool key Return
    archive="$pack/bundle.$pack_ext"
    for _ in $(seq 100); do [ -f "$archive" ] && ! dialog_open && break; sleep 0.1; done
    if [ -f "$archive" ]; then
      check "Enter packs the items into bundle.$pack_ext beside them" test -s "$archive"
      check "no ~zt file is left" bash -c "! ls -d '$pack'/~zt* 2>/dev/null | grep -q ."
      check "the dialog is gone" bash -c "! xdotool search --onlyvisible --name '^圧縮\$' >/dev/null 2>&1"
      mkdir -p "$work/unpacked-archive"
      (cd "$work/unpacked-archive" && bsdtar -xf "$archive")
      (cd "$work/unpacked-archive" && find 資料.txt 写真 -print0 | sort -z | xargs -0 sha1sum 2>/dev/null
        find 資料.txt 写真 -type d | sort) >"$work/unpacked.lst" 2>/dev/null
      check "bsdtar unpacks exactly the dropped items" diff "$work/dropped.lst" "$work/unpacked.lst"
      ls -lR "$work/unpacked-archive" >"$out/unpacked-archive.txt" 2>&1
    else
      import -window root "$out/compress-failed.png"
      check "Enter packs the items into bundle.$pack_ext beside them" false
    fi
    sleep 0.3
  fi

  # The version window from the settings menu's last item: topmost, over the panel, closed by Esc.
  xdotool mousemove --window "$wid" 20 20 click 3
  sleep 0.4
  xdotool key Up Return
  ver_open() { xdotool search --onlyvisible --name '^Infomation$' >/dev/null 2>&1; }
  for _ in $(seq 50); do ver_open && break; sleep 0.1; done
  check "バージョン情報 opens the version window" ver_open
  vid=$(xdotool search --onlyvisible --name '^Infomation$' | head -1)
  if [ -n "$vid" ]; then
    sleep 0.4
    import -window "$vid" "$out/version-window.png"
    import -window root "$out/version-window-screen.png"
    check "the version window is always on top" bash -c "xprop -id $vid _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
    xdotool windowactivate --sync "$vid" >/dev/null 2>&1
    xdotool key Escape
    for _ in $(seq 30); do ver_open || break; sleep 0.1; done
    check "Esc closes the version window" bash -c "! xdotool search --onlyvisible --name '^Infomation\$' >/dev/null 2>&1"
  fi

  xdotool windowactivate --sync "$wid" >/dev/null 2>&1
  xdotool key alt+F4
  for _ in $(seq 50); do kill -0 "$zt" 2>/dev/null || break; sleep 0.1; done
  check "the second start ends on close" bash -c "! kill -0 $zt 2>/dev/null"
  echo "drags that needed a second try: $retries"
fi

# Logging out sends SIGTERM: the panel closes as by its close box, and what was changed is saved.
QT_LOGGING_RULES="${ZT_E2E_LOG:-}" HOME="$work" LANG=C.UTF-8 "$prog/Zemtropa" >"$out/zemtropa-3.log" 2>&1 &
zt=$!
pids+=("$zt")
wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Zemtropa$' | head -1)
if [ -n "$wid" ]; then
  sleep 0.5
  find_toggle
  xdotool mousemove --window "$wid" "$cx" "$cy" click 1
  sleep 0.4
  check "TopMost is off before the logout" not_above
  kill -TERM "$zt"
  for _ in $(seq 50); do kill -0 "$zt" 2>/dev/null || break; sleep 0.1; done
  check "SIGTERM ends the program" bash -c "! kill -0 $zt 2>/dev/null"
  check "SIGTERM saved the options as a close does" grep -q '^TopMost=0' "$prog/Zemtropa.ini"
else
  echo "FAIL: the panel did not appear for the logout check"; fail=1
fi

echo "screenshots in $out"
exit $fail
