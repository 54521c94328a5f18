#!/usr/bin/env bash
# Times how long the panel takes to become visible against a bare Qt window, under a virtual display.
#
# usage: bench/startup/run.sh [-n RUNS] [-w WARMUP] [-b BUILD_DIR] [-k] [-s SETTLE_MS] [-p]
#   -n RUNS      measured runs of each program (default 21)
#   -w WARMUP    runs of each first, not counted (default 3): font and page caches
#   -b BUILD     build folder holding bin/ (the program folder) and bench/startup/ (default: <repo>/build)
#   -s SETTLE_MS quiet time after the last drawing that counts as "settled" (default 150; not part of a figure)
#   -k           keep the per-run folders and the raw figures
#   -p           then time the panel's start-up steps from inside (startup_steps), RUNS times each way
# Uses $DISPLAY when it is set and has a window manager; otherwise starts its own Xvfb and openbox.
#
# What is measured: window_probe starts the program and watches the display from outside, the same way for
# every program: "map" is when the window manager has mapped the program's window, "paint" when the first
# pixels were drawn into it (X DAMAGE, no polling), "settled" the last drawing before SETTLE_MS of quiet.
# All three are milliseconds from just before the program's start. Three kinds of run take turns:
#   bare   the bare Qt window (bare_window, same Qt, same flags)
#   text   the same window with one line of text (bare_window --text): what any text costs, the fonts' set-up
#   first  Zemtropa in a fresh copy of the program folder: no Zemtropa.ini, the first-start wallpaper
#   later  Zemtropa in a folder whose Zemtropa.ini a first start wrote and a close completed
# Each run ends with the window manager's close, so the programs' own closing runs (the panel saves then).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
runs=21 warmup=3 build="$repo/build" keep=0 settle=150 steps=0
while getopts "n:w:b:s:kp" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    w) warmup=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    s) settle=$OPTARG ;;
    k) keep=1 ;;
    p) steps=1 ;;
    *) sed -n '3,10p' "$0" >&2; exit 2 ;;
  esac
done

bin="$build/bin"
probe="$build/bench/startup/window_probe"
bare="$build/bench/startup/bare_window"
for f in "$bin/Zemtropa" "$probe" "$bare"; do
  [ -x "$f" ] || { echo "missing $f: build the targets Zemtropa, bare_window and window_probe" >&2; exit 2; }
done
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool (packages xvfb, openbox, x11-utils)" >&2; exit 2; }
done
shopt -s nullglob
libs=("$bin"/*.so)
shopt -u nullglob
[ ${#libs[@]} -gt 0 ] || echo "note: no archiver libraries in $bin: the panel starts without them" >&2

work=$(mktemp -d -p "$build" startup-bench.XXXXXX)  # beside bin/, so the copies can be hard links
pids=()
# shellcheck disable=SC2317  # reached through the trap
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

if [ -z "${DISPLAY:-}" ] || ! has_wm; then
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 10 -u "$fd" number || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 2; }
  exec {fd}>&-
  export DISPLAY=":$number"
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do has_wm && break; sleep 0.05; done
  has_wm || { echo "openbox did not start on $DISPLAY" >&2; exit 2; }
fi

# Both programs see the same, small environment; Qt is told the platform so neither probes for one.
mkdir -m 700 "$work/xdg-runtime"
clean_env=(env -i "PATH=$PATH" "HOME=${HOME:-/root}" "LANG=${LANG:-C.UTF-8}" "DISPLAY=$DISPLAY"
  "XDG_RUNTIME_DIR=$work/xdg-runtime" QT_QPA_PLATFORM=xcb)

# A program folder as it ships: the executable, the libraries and the data, without settings.
fresh_folder() {
  local dest=$1 f
  mkdir -p "$dest"
  for f in "$bin"/*; do
    [ -f "$f" ] || continue
    case ${f##*/} in Zemtropa.ini | zemtropa.tmp) continue ;; esac
    ln "$f" "$dest/" 2>/dev/null || cp -p "$f" "$dest/"
  done
}

# One run: prints "map paint settled" in ms, or fails with the probe's message.
measure() {
  local line
  line=$("${clean_env[@]}" "$probe" --end close --settle "$settle" -- "$@" 2>>"$work/programs.log") || {
    echo "run failed: $* ($line)" >&2
    tail -5 "$work/programs.log" >&2
    return 1
  }
  case $line in *end=closed*) ;; *) echo "note: $1 did not close on the window manager's close: $line" >&2 ;; esac
  awk '{for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } print v["map_ms"], v["paint_ms"], v["settled_ms"]}' <<<"$line"
}

later="$work/later"
fresh_folder "$later"
measure "$later/Zemtropa" >/dev/null  # writes its Zemtropa.ini: the first start, then the close
grep -q '^Width=' "$later/Zemtropa.ini" 2>/dev/null || echo "note: the close wrote no Width to $later/Zemtropa.ini" >&2

for kind in bare text first later; do : >"$work/$kind.txt"; done
total=$((warmup + runs))
echo "display $DISPLAY, $runs runs after $warmup warm-up runs, settle ${settle} ms, Qt $(qtpaths6 --qt-version 2>/dev/null || echo '?')"
for ((r = 1; r <= total; r++)); do
  # The order turns each round, so no kind always runs right after the same other one.
  kinds=(bare text first later)
  for ((k = 0; k < 4; k++)); do
    kind=${kinds[(k + r) % 4]}
    case $kind in
      bare) fig=$(measure "$bare") ;;
      text) fig=$(measure "$bare" --text) ;;
      first)
        rm -rf "$work/first"
        fresh_folder "$work/first"
        fig=$(measure "$work/first/Zemtropa")
        ;;
      later) fig=$(measure "$later/Zemtropa") ;;
    esac
    [ "$r" -gt "$warmup" ] && echo "$fig" >>"$work/$kind.txt"
  done
done

# median of column c of a file
median() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
minmax() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.1f..%.1f", lo, hi}'; }

printf '\n%-7s %10s %10s %12s %16s\n' run "map ms" "paint ms" "settled ms" "paint min..max"
for kind in bare text first later; do
  f="$work/$kind.txt"
  printf '%-7s %10.1f %10.1f %12.1f %16s\n' "$kind" "$(median "$f" 1)" "$(median "$f" 2)" "$(median "$f" 3)" "$(minmax "$f" 2)"
done
bare_paint=$(median "$work/bare.txt" 2)
echo
for kind in text first later; do
  ratio=$(awk -v a="$(median "$work/$kind.txt" 2)" -v b="$bare_paint" 'BEGIN {printf "%.2f", a / b}')
  settled=$(awk -v a="$(median "$work/$kind.txt" 3)" -v b="$(median "$work/bare.txt" 3)" 'BEGIN {printf "%.2f", a / b}')
  verdict=$(awk -v r="$ratio" 'BEGIN {print (r <= 1.3) ? "within the 1.3 target" : "ABOVE the 1.3 target"}')
  what=$([ "$kind" = text ] && echo "text window" || echo "Zemtropa($kind)")
  echo "ratio $what/bare, first paint, medians: $ratio ($verdict); settled: $settled"
done
for kind in first later; do
  echo "ratio Zemtropa($kind)/text window, first paint, medians:" \
    "$(awk -v a="$(median "$work/$kind.txt" 2)" -v b="$(median "$work/text.txt" 2)" 'BEGIN {printf "%.2f", a / b}')"
done
[ "$keep" = 1 ] && paste "$work/bare.txt" "$work/text.txt" "$work/first.txt" "$work/later.txt" >"$work/all.txt"

if [ "$steps" = 1 ]; then
  steps_bin="$build/bench/startup/startup_steps"
  [ -x "$steps_bin" ] || { echo "missing $steps_bin: build the target startup_steps" >&2; exit 2; }
  echo
  echo "panel start-up steps from inside, medians of $runs runs (ms; 'paint' = from start-up's end to the first paint)"
  for mode in "" "--fonts-first --jpeg-first --dlopen-each"; do
    for kind in later first; do
      out="$work/steps-$kind${mode:+-split}.txt"
      : >"$out"
      for ((r = 1; r <= warmup + runs; r++)); do
        if [ "$kind" = first ]; then rm -rf "$work/first"; fresh_folder "$work/first"; folder="$work/first"
        else folder="$later"; fi
        # shellcheck disable=SC2086
        line=$("${clean_env[@]}" "$steps_bin" "$folder" $mode 2>>"$work/programs.log")
        [ "$r" -gt "$warmup" ] && echo "$line" >>"$out"
      done
      # every name=value column, its median
      summary=""
      for key in $(head -1 "$out" | tr ' ' '\n' | cut -d= -f1); do
        med=$(tr ' ' '\n' <"$out" | awk -F= -v k="$key" '$1 == k {print $2}' | sort -g |
          awk '{a[NR] = $1} END {printf "%.2f", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
        summary+="$key=$med "
      done
      printf '%-6s %-12s %s\n' "$kind" "${mode:+(split)}" "$summary"
    done
  done
fi
exit 0
