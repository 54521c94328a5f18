#!/usr/bin/env bash
# Builds the Debian package with CPack from the built tree and checks what it would install and depend on.
# Usage: package_check.sh <build-dir> <work-dir>        (exit 77 = skipped: a tool is missing)
set -uo pipefail
build=$1
work=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work"
fail=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work") >"$work/cpack.log" 2>&1 ||
  { tail -30 "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/zemtropa_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no zemtropa_*.deb made"; exit 1; }
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6 ($7 == "->" ? " -> " $8 : "")}' >"$work/contents.txt"
has() { grep -qx "$1" "$work/contents.txt"; }
check "the program in /usr/lib/zemtropa" has ./usr/lib/zemtropa/Zemtropa
check "its archiver libraries beside it" has ./usr/lib/zemtropa/Unlha32.so
check "logo.jpg beside it" has ./usr/lib/zemtropa/logo.jpg
check "the zemtropa command" has "./usr/bin/zemtropa -> ../lib/zemtropa/Zemtropa"
check "the desktop entry" has ./usr/share/applications/io.github.zemtropa.Zemtropa.desktop
check "the AppStream metadata" has ./usr/share/metainfo/io.github.zemtropa.Zemtropa.metainfo.xml
check "the scalable icon" has ./usr/share/icons/hicolor/scalable/apps/io.github.zemtropa.Zemtropa.svg
check "no settings file of a portable run" bash -c "! grep -q 'Zemtropa.ini' '$work/contents.txt'"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check "it depends on Qt's widgets and on libarchive" bash -c "grep -q libqt6widgets6 <<<'$depends' && grep -q libarchive13 <<<'$depends'"
exit $fail
