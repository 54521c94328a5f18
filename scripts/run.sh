#!/usr/bin/env bash
# Sets up and builds the program and its archiver libraries (no tests), then starts the panel.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
exec "$here/build/bin/Zemtropa"
