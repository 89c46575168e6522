#!/bin/sh
# Starts the program in the repository root, where data/ and data.txt live.
set -eu
build=${1:-build}
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY is not set): Quorb Organiser needs an X display to open its window."
  echo "run: set DISPLAY, or try it on a virtual one: xvfb-run $build/quorb-organiser"
  exit 1
fi
exec "$build/quorb-organiser"
