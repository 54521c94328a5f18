#!/usr/bin/env bash
# Installs the built program into a temporary prefix as `cmake --install` does and checks it as a user meets it:
# the program folder holds all that build/bin holds (settings and response files of a portable run left out),
# `zemtropa` on the PATH starts it, the desktop entry and the AppStream metadata validate, the icons are there.
# Then the installed program is started from a read-only program folder: it must read logo.jpg from there, keep
# its settings in $XDG_CONFIG_HOME/zemtropa/, and save them when SIGTERM ends it as a logout does.
# Usage: install_check.sh <build-dir> <work-dir>       (exit 77 = skipped: a tool is missing)
set -uo pipefail
build=$1
work=$2
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work"
prefix="$work/usr"
fail=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
folder="$prefix/lib/zemtropa"
id=io.github.zemtropa.Zemtropa

check "zemtropa on the PATH is a link to the program in its folder" \
  test "$(readlink "$prefix/bin/zemtropa")" = ../lib/zemtropa/Zemtropa -a -x "$prefix/bin/zemtropa"
missing=$(cd "$build/bin" && find . -type f ! -name Zemtropa.ini ! -name 'zemtropa*.tmp' | while read -r f; do
  [ -f "$folder/$f" ] && cmp -s "$f" "$folder/$f" || echo "$f"; done)
check "every file the build laid in bin/ is in the program folder (missing: ${missing:-none})" test -z "$missing"
check "the archiver libraries are among them" test -f "$folder/Unlha32.so" -a -f "$folder/Cab32.so"
check "the first-start wallpaper is in the program folder" test -f "$folder/logo.jpg"
check "the desktop entry validates" desktop-file-validate "$prefix/share/applications/$id.desktop"
check "the desktop entry has a Japanese name" grep -q '^Name\[ja\]=' "$prefix/share/applications/$id.desktop"
check "the AppStream metadata validates" appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
check "the scalable icon is in hicolor" test -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
check "the 48 and 256 pixel icons are in hicolor" \
  test -s "$prefix/share/icons/hicolor/48x48/apps/$id.png" -a -s "$prefix/share/icons/hicolor/256x256/apps/$id.png"

# The installed program, its folder read-only as for a user, started through the command on the PATH.
home="$work/home"
mkdir -p "$home"
run_installed() {
  if [ "$(id -u)" = 0 ]; then
    # Root may write anywhere: a read-only bind mount of the folder, in a mount namespace of this run only.
    exec unshare -m --propagation private sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"' \
      sh "$folder" "$prefix/bin/zemtropa"
  else
    chmod -R a-w "$folder" && exec "$prefix/bin/zemtropa"
  fi
}
if [ "$(id -u)" = 0 ] && ! unshare -m --propagation private true 2>/dev/null; then
  echo "SKIP: no private mount namespace here for a read-only program folder"; [ $fail = 0 ] && exit 77 || exit 1
fi
settings="$home/.config/zemtropa/Zemtropa.ini"
( export HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8; run_installed ) \
  >"$work/zemtropa.log" 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT  # never left running, whatever happens here
for _ in $(seq 100); do grep -q '^FirstBoot=0' "$settings" 2>/dev/null && break; sleep 0.1; done
check "the first start took logo.jpg from the program folder as its wallpaper" \
  grep -qx "Back=$folder/logo.jpg" "$settings"
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
check "SIGTERM ends the installed program" bash -c "! kill -0 $pid 2>/dev/null"
check "the settings were saved in \$XDG_CONFIG_HOME/zemtropa/" grep -q '^TopMost=-1' "$settings"
check "nothing was written into the program folder" test ! -e "$folder/Zemtropa.ini" -a -z "$(ls "$folder" | grep '\.tmp$')"
[ $fail = 0 ] || cat "$work/zemtropa.log"
chmod -R u+w "$folder" 2>/dev/null
exit $fail
