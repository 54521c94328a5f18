#!/usr/bin/env bash
# Builds the program, its libraries and the tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs the suite there, headless (the end-to-end check runs in the ordinary build).
# Leak reports are off: the libraries keep a few objects for the whole process on purpose, and the program
# unloads them at its end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
ZT_CMAKE_ARGS="-DZT_SANITIZE=address,undefined ${ZT_CMAKE_ARGS:-}" "$here/scripts/setup.sh" --tests "$here/build-sanitize"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$here/build-sanitize"
ctest --output-on-failure -j"$(nproc)" --timeout 300 -E '^e2e\.'
