#!/bin/sh
# Installs whatever the build and the tests need and is not installed yet.
# Silent when everything is present. Usage: setup.sh [extra package ...]
set -eu

# Each word is a package; "a|b" means either one will do (the first is installed).
wanted="cmake g++ make pkg-config
libsdl1.2-compat-dev|libsdl1.2-dev libsdl-mixer1.2-dev
libgtest-dev xvfb xdotool libx11-dev libpng-dev desktop-file-utils $*"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; install by hand: $(echo $wanted | tr '|' ' ')"
  exit 0
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=""
for want in $wanted; do
  found=""
  for alt in $(echo "$want" | tr '|' ' '); do
    if installed "$alt"; then found=yes; break; fi
  done
  [ -n "$found" ] || missing="$missing ${want%%|*}"
done
[ -n "$missing" ] || exit 0

echo "setup: installing$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
