#!/bin/sh
# Starts the program in the repository root, where data/ and data.txt live.
# Without a display it shows a short recorded session on a virtual one.
set -eu
build=${1:-build}
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec bash scripts/demo.sh "$build"
fi
exec "$build/quorb-organiser"
