#!/usr/bin/env bash
# Starts the real program under Xvfb with openbox, takes a screenshot, and checks that "TopMost" puts the
# panel into and out of the always-on-top band (_NET_WM_STATE_ABOVE) while it runs, on the same window, and that
# closing it, or ending it with SIGTERM as a logout does, writes the settings file.
# With a drag source program (tests/e2e/drag_source.cpp, Qt) it also drops files from that other program, as
# a file manager would: a picture on the logo (the panel takes it as wallpaper and its size), then, in a
# second start, two archives on "解凍" (they are unpacked into folders named after them) and two on "検査"
# (the result window "検査結果" opens with one line per archive), then a file and a folder on "圧縮" (the
# dialog opens with the stored format, its split settings open over it, a typed name and Enter make the
# archive, which bsdtar unpacks to exactly the dropped items), and the version window from the menu. A GTK drag source
# (tests/e2e/gtk_drag_source.c), when given, makes the "検査" drop, so both toolkits' XDND sides are used.
# Each drop is tried at most twice; a second try is reported as "note: retry".
# Nothing here sleeps for a guessed time: after each action the script waits for what it must bring (the X
# server's windows and properties, the program's files, the drag source's report), for up to ZT_E2E_WAIT
# seconds (30), so that a loaded machine is only slower, and a check fails only once that time has passed.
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

wait_s=${ZT_E2E_WAIT:-30}
wait_for() {  # wait_for <command...>: true as soon as the command is, false if it is not within wait_s seconds
  local end=$((SECONDS + wait_s))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# A display of our own: Xvfb picks a free number itself and writes it once it takes clients, so that two
# runs at the same time (or another test's server) never share one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
# The line is whole once its newline is in (Xvfb writes the number and the newline apart).
display_line() { [ "$(wc -l <"$work/display")" -ge 1 ]; }
display_ready() { display_line || gone "$xvfb"; }
wait_for display_ready
display_line || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
# Every Qt program here runs on that display, whatever the caller set (the test suite runs Qt offscreen).
export QT_QPA_PLATFORM=xcb
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for wm_ready || { echo "FAIL: openbox did not start on $DISPLAY"; cat "$work/openbox.log"; exit 1; }

# xdotool ends at an X error when a window it looks at goes away meanwhile (a menu closing, a toolkit's
# helper window): such a search, like any that says something on stderr, tells nothing either way, so every
# question below fails on it and is asked again, and no window counts as gone on a search cut short.
xsearch() {  # xsearch <xdotool search arguments>: the ids found, one a line, in $found
  found=$(xdotool search "$@" 2>"$work/xdotool.err")
  [ ! -s "$work/xdotool.err" ]
}
window_named() {  # window_named <name pattern>: a visible window of that name is up; its id in $found_id
  xsearch --onlyvisible --name "$1" && found_id=$(head -1 <<<"$found") && [ -n "$found_id" ]
}
no_window_named() { xsearch --onlyvisible --name "$1" && [ -z "$found" ]; }

# The window manager has taken the window in (framed it): from then on its place and size hold.
managed() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
# The panel's visible window, once the window manager has it.
find_panel() {
  wait_for window_named '^Zemtropa$' || return 1
  wid=$found_id
  wait_for managed "$wid"
}
# The program's pop-up windows, "menu ID" or "tooltip ID" a line, in $popup_list: menus are override-redirect
# windows, tooltips the same with the tooltip type. (One that goes while it is looked at is gone.)
popups() {
  local w
  popup_list=
  xsearch --onlyvisible --pid "$zt" || return 1
  for w in $found; do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP; then
      popup_list+="tooltip $w"$'\n'
    else
      popup_list+="menu $w"$'\n'
    fi
  done
}
tooltip_shown() { popups && grep -q '^tooltip' <<<"$popup_list"; }
no_tooltip() { popups && ! grep -q '^tooltip' <<<"$popup_list"; }
menu_shown() { popups && grep -q '^menu' <<<"$popup_list"; }
menu_closed() { popups && ! grep -q '^menu' <<<"$popup_list"; }

# Screenshots are taken once the window is drawn and holds still: two grabs in a row the same, with more
# than one colour (a window not yet painted is one colour).
grab_sum=
grab_still() {  # grab_still <window> <png>
  import -window "$1" "$2" 2>/dev/null || return 1
  local sum same=1 colours
  sum=$(convert "$2" -depth 8 rgb:- 2>/dev/null | md5sum)
  [ "$sum" = "$grab_sum" ] && same=0
  grab_sum=$sum
  colours=$(identify -format %k "$2" 2>/dev/null)
  [ "$same" = 0 ] && [ "${colours:-0}" -gt 1 ]
}
shot() {  # shot <window> <png>
  grab_sum=
  wait_for grab_still "$1" "$2" || echo "note: $(basename "$2") was taken before the window held still"
}

QT_LOGGING_RULES="${ZT_E2E_LOG:-}" HOME="$work" LANG=C.UTF-8 "$prog/Zemtropa" >"$out/zemtropa.log" 2>&1 &
zt=$!
pids+=("$zt")
find_panel || { echo "FAIL: the panel did not appear"; cat "$out/zemtropa.log"; exit 1; }

above() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
not_above() { ! above; }
same_window() { window_named '^Zemtropa$' && [ "$found_id" = "$wid" ]; }

# Client geometry in pixels; chkTop sits 725 twips from the right and 765 from the bottom, 735 x 255.
find_toggle() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  cx=$(( (WIDTH * 15 - 725 + 367) / 15 )); cy=$(( (HEIGHT * 15 - 765 + 127) / 15 ))
}
find_toggle
echo "panel: window $wid, client ${WIDTH}x${HEIGHT} at $X,$Y; chkTop at $cx,$cy"
frame=$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //')
echo "frame extents (left, right, top, bottom): $frame"

check "fresh start is always on top" wait_for above
shot root "$out/panel.png"

# The "Supported" label's tooltip lists the libraries found; the test zone's tooltip is Japanese text.
tooltip_shot() {  # tooltip_shot <x> <y> <png>: pointer at x, y in the panel, screenshot once the tooltip is up
  xdotool mousemove --window "$wid" "$1" "$2"
  if wait_for tooltip_shown; then shot root "$3"; else echo "note: no tooltip came for $(basename "$3")"; fi
  xdotool mousemove 900 700
  wait_for no_tooltip || echo "note: the tooltip for $(basename "$3") stayed"
}
tooltip_shot $(( (WIDTH * 15 - 1695 + 700) / 15 )) $(( (HEIGHT * 15 - 200 + 60) / 15 )) "$out/panel-tooltip-dll.png"
tooltip_shot 30 $(( HEIGHT * 3 / 4 )) "$out/panel-tooltip-test.png"

xdotool mousemove --window "$wid" "$cx" "$cy" click 1
check "unchecking TopMost leaves the band" wait_for not_above
check "the window was not re-created" wait_for same_window
shot root "$out/panel-topmost-off.png"
xdotool mousemove --window "$wid" "$cx" "$cy" click 1
check "checking TopMost enters the band again" wait_for above
check "still the same window" wait_for same_window

# Right-button release over the compress zone opens the settings menu; Esc closes it.
xdotool mousemove --window "$wid" 20 20 click 3
check "a right click on 圧縮 opens the settings menu" wait_for menu_shown
shot root "$out/panel-menu.png"
xdotool key Escape
check "Esc closes the settings menu" wait_for menu_closed

# One drag from a source program to a point of the screen, tried at most twice:
#   drag_drop <what> <screen-x> <screen-y> <check-command> <source> [source args...]
# The source is a separate program, as a file manager is; it reports what it sees (see drag_source.cpp):
# the button goes down once its window is drawn, and comes up once the panel has answered that it takes
# the drop there, as a user waits for the cursor to change. It prints "drop action N" once its drag has
# ended and serves the data until it is ended. The check is polled once the drop is done.
retries=0
said() { grep -q "^$1" "$work/drag.out"; }
target_takes() { grep '^target action' "$work/drag.out" | tail -1 | grep -qv ' 0$'; }
drag_drop() {
  local what=$1 tx=$2 ty=$3 check_cmd=$4 source=$5 attempt dpid swid name end nudge
  shift 5
  name='^zt-drag-source$'
  [ "$source" = "$gtkdrag" ] && name='^zt-gtk-drag-source$'
  for attempt in 1 2; do
    : >"$work/drag.out"
    "$source" "$@" >"$work/drag.out" 2>&1 &
    dpid=$!
    pids+=("$dpid")
    wait_for said ready || { echo "FAIL: the drag source did not appear"; return 1; }
    wait_for window_named "$name" || { echo "FAIL: the drag source's window is not on the screen"; return 1; }
    swid=$found_id
    xdotool mousemove --window "$swid" 60 60
    eval "$(xdotool getmouselocation --shell)"
    local sx=$X sy=$Y i
    xdotool mousedown 1
    wait_for said pressed || echo "note: drag $attempt of $what: the press did not reach the drag source"
    for i in $(seq 1 12); do
      xdotool mousemove $(( sx + (tx - sx) * i / 12 )) $(( sy + (ty - sy) * i / 12 ))
      sleep 0.05
    done
    # A source that saw the motion before its drag began needs one more to tell the panel where it is.
    end=$((SECONDS + wait_s)) nudge=0
    until target_takes || [ "$SECONDS" -ge "$end" ]; do
      nudge=$(( (nudge + 1) % 10 ))
      [ "$nudge" = 0 ] && xdotool mousemove $(( tx + 1 )) "$ty" mousemove "$tx" "$ty"
      sleep 0.1
    done
    target_takes || echo "note: drag $attempt of $what: the panel never said it takes the drop ($(grep -c . "$work/drag.out") lines from the source)"
    xdotool mouseup 1
    wait_for said 'drop action' || echo "note: drag $attempt of $what: the drag source never saw its drag end"
    local ok=1
    wait_for $check_cmd && ok=0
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
  client_is() { eval "$(xdotool getwindowgeometry --shell "$wid")"; [ "${WIDTH}x${HEIGHT}" = "$1" ]; }
  check "the client area takes the picture's 300x200" wait_for client_is 300x200
  echo "panel after the picture drop: client ${WIDTH}x${HEIGHT}"
  shot root "$out/panel-wallpaper.png"
fi

# The close box's way: the window manager asks the panel to close.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool key alt+F4
check "closing the panel ends the program" wait_for gone "$zt"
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
  find_panel || { echo "FAIL: the panel did not appear again"; exit 1; }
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
  no_work_folder() { ! ls -d "$arcs"/~zttmp* 2>/dev/null | grep -q .; }
  check "no work folder is left" wait_for no_work_folder
  ls -R "$arcs" >"$out/unpacked.txt"

  # The test zone: the result window opens over the disabled panel with one line per archive.
  result_window() { window_named '^検査結果$'; }
  result_closed() { no_window_named '^検査結果$'; }
  source=$drag
  [ -n "$gtkdrag" ] && [ -x "$gtkdrag" ] && source=$gtkdrag
  echo "drag source for 検査: $source"
  # shellcheck disable=SC2046
  check "two archives dropped on 検査 open 検査結果" \
    drag_drop "two archives on 検査" $(at_twips $(( 50 + (W / 2 - 100) / 2 )) $(( H / 2 + 100 + (H / 2 - 100) / 2 ))) \
    result_window "$source" "$arcs/alpha.zip" "$arcs/beta.tar"
  if wait_for result_window; then
    cid=$found_id
    # The lines are in before the window shows: once it is drawn and holds still, it shows them all.
    shot "$cid" "$out/test-results-window.png"
    import -window root "$out/test-results.png"
    # The list (60, 60 twips; 4590 x 2580) inside its 2-pixel frame: count the bands of rows that hold text.
    lines=$(convert "$out/test-results-window.png" -crop 300x168+6+6 +repage -colorspace gray -threshold 60% \
      -negate -scale '1x168!' -depth 8 txt:- |
      awk -F'[(,)]' 'NR > 1 { dark = ($7 + 0) > 0 } NR > 1 && dark && !was { n++ } NR > 1 { was = dark } END { print n + 0 }')
    echo "result window: $lines lines of text"
    check "the result window holds one line per archive" [ "$lines" = 2 ]
    xdotool windowactivate --sync "$cid" >/dev/null 2>&1
    xdotool key alt+F4
    check "closing 検査結果 takes it away" wait_for result_closed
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
  dialog_open() { window_named '^圧縮$'; }
  dialog_closed() { no_window_named '^圧縮$'; }
  # shellcheck disable=SC2046
  check "a file and a folder dropped on 圧縮 open the dialog" \
    drag_drop "a file and a folder on 圧縮" $(at_twips $(( 50 + (W / 2 - 100) / 2 )) $(( 50 + (H / 2 - 100) / 2 ))) \
    dialog_open "$drag" "$pack/資料.txt" "$pack/写真"
  if wait_for dialog_open; then
    did=$found_id
    wait_for managed "$did"
    shot "$did" "$out/compress-dialog.png"
    import -window root "$out/compress-dialog-screen.png"
    # "Jack設定" at 5040, 120 twips (975 x 375).
    xdotool mousemove --window "$did" $(( (5040 + 487) / 15 )) $(( (120 + 187) / 15 )) click 1
    jack_open() { window_named '^Jack32の切り裂き設定$'; }
    jack_closed() { no_window_named '^Jack32の切り裂き設定$'; }
    check "Jack設定 opens the split settings" wait_for jack_open
    if wait_for jack_open; then
      jid=$found_id
      wait_for managed "$jid"
      shot "$jid" "$out/split-settings.png"
      xdotool windowactivate --sync "$jid" >/dev/null 2>&1
      xdotool key Escape
      check "Esc closes the split settings" wait_for jack_closed
    fi
    # The name box at 3240, 1440 twips (2655 x 255), then Enter. The program takes the click and the keys
    # in the order they were sent, so the typing needs no pause once the dialog has the keyboard.
    xdotool windowactivate --sync "$did" >/dev/null 2>&1
    xdotool mousemove --window "$did" $(( (3240 + 1327) / 15 )) $(( (1440 + 127) / 15 )) click 1
    xdotool type --delay 40 bundle
    shot "$did" "$out/compress-dialog-named.png"
    xdotool key Return
    archive="$pack/bundle.$pack_ext"
    packed() { [ -f "$archive" ] && dialog_closed; }
    wait_for packed
    if [ -f "$archive" ]; then
      check "Enter packs the items into bundle.$pack_ext beside them" test -s "$archive"
      no_zt_file() { ! ls -d "$pack"/~zt* 2>/dev/null | grep -q .; }
      check "no ~zt file is left" wait_for no_zt_file
      check "the dialog is gone" wait_for dialog_closed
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
  fi

  # The version window from the settings menu's last item: topmost, over the panel, closed by Esc.
  # The keys go to the menu once it is up (it holds the keyboard while it is open).
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1
  xdotool mousemove --window "$wid" 20 20 click 3
  wait_for menu_shown || echo "note: the settings menu did not come up"
  xdotool key Up Return
  ver_open() { window_named '^Infomation$'; }
  ver_closed() { no_window_named '^Infomation$'; }
  check "バージョン情報 opens the version window" wait_for ver_open
  if wait_for ver_open; then
    vid=$found_id
    wait_for managed "$vid"
    shot "$vid" "$out/version-window.png"
    import -window root "$out/version-window-screen.png"
    ver_above() { xprop -id "$vid" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
    check "the version window is always on top" wait_for ver_above
    xdotool windowactivate --sync "$vid" >/dev/null 2>&1
    xdotool key Escape
    check "Esc closes the version window" wait_for ver_closed
  fi

  xdotool windowactivate --sync "$wid" >/dev/null 2>&1
  xdotool key alt+F4
  check "the second start ends on close" wait_for gone "$zt"
  echo "drags that needed a second try: $retries"
fi

# Logging out sends SIGTERM: the panel closes as by its close box, and what was changed is saved.
QT_LOGGING_RULES="${ZT_E2E_LOG:-}" HOME="$work" LANG=C.UTF-8 "$prog/Zemtropa" >"$out/zemtropa-3.log" 2>&1 &
zt=$!
pids+=("$zt")
if find_panel; then
  find_toggle
  check "a later start is on top again" wait_for above
  xdotool mousemove --window "$wid" "$cx" "$cy" click 1
  check "TopMost is off before the logout" wait_for not_above
  kill -TERM "$zt"
  check "SIGTERM ends the program" wait_for gone "$zt"
  check "SIGTERM saved the options as a close does" grep -q '^TopMost=0' "$prog/Zemtropa.ini"
else
  echo "FAIL: the panel did not appear for the logout check"; fail=1
fi

echo "screenshots in $out"
exit $fail
