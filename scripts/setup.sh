#!/bin/sh
# Installs whatever the build and the tests need and is not installed yet.
# Silent when everything is present; otherwise one line per step, with apt's
# own output kept in a log (SETUP_LOG, build/setup.log by default).
# Usage: setup.sh [extra package ...]
set -eu

# Each word is a package; "a|b" means either one will do (the first is installed).
# x11-xserver-utils brings xrdb and x11-xkb-utils setxkbmap (the window tests'
# desktop scale and keyboard layout); python3 reads screenshots in the scaling
# test; dpkg-dev works out the package's library dependencies; lintian and
# appstream check the package and its software-centre listing; acl (setfacl,
# getfacl) and e2fsprogs (mkfs.ext2) make the diary folder tests' ACLs and
# their file system without fallocate; bindfs, exfatprogs and dosfstools
# their file system without modes and their exFAT and FAT images.
# libical-dev and libdbus-1-dev build quorb-diary's calendar export and
# notification; python3-icalendar reads the export back, and dunst with dbus
# (dbus-run-session) takes the notification in its test; unison syncs the
# two-machine test's folders. libspeechd-dev builds the window's speech, and
# speech-dispatcher is the real service its tests speak through.
# libcurl4-openssl-dev and libxml2-dev build the CalDAV client; radicale is
# the real calendar server its tests start, python3-caldav the phone that
# reads and writes beside it, openssl makes their HTTPS certificate and
# vdirsyncer is a second client reading what we wrote.
wanted="cmake g++ make pkg-config
libsdl1.2-compat-dev|libsdl1.2-dev libsdl-mixer1.2-dev
libgtest-dev xvfb xdotool libx11-dev libpng-dev desktop-file-utils
x11-xserver-utils x11-xkb-utils python3 dpkg-dev lintian appstream
acl e2fsprogs bindfs exfatprogs dosfstools libical-dev libdbus-1-dev
python3-icalendar dunst dbus unison libspeechd-dev speech-dispatcher
libcurl4-openssl-dev|libcurl4-gnutls-dev libxml2-dev radicale python3-caldav
openssl vdirsyncer $*"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; install by hand: $(echo $wanted | tr '|' ' ')"
  exit 0
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=""
count=0
for want in $wanted; do
  found=""
  for alt in $(echo "$want" | tr '|' ' '); do
    if installed "$alt"; then found=yes; break; fi
  done
  if [ -z "$found" ]; then
    missing="$missing ${want%%|*}"
    count=$((count + 1))
  fi
done
[ -n "$missing" ] || exit 0

install_line="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  cat <<EOF
setup: $count package(s) that the build needs are missing, and installing them
takes root, which this user is not (and sudo is not installed). As root, run:

    apt-get update && $install_line

then run make again.
EOF
  exit 1
fi

log=${SETUP_LOG:-$(dirname "$0")/../build/setup.log}
mkdir -p "$(dirname "$log")"
: > "$log"

# apt_get ARGS...: apt-get as root, never asking anything (sudo resets the
# environment, so the setting goes on its command line), its output to the log.
apt_get() {
  echo "+ apt-get $*" >> "$log"
  if [ -n "$as_root" ]; then
    sudo DEBIAN_FRONTEND=noninteractive apt-get "$@" >> "$log" 2>&1 < /dev/null && return
  else
    DEBIAN_FRONTEND=noninteractive apt-get "$@" >> "$log" 2>&1 < /dev/null && return
  fi
  echo "setup: apt-get $1 failed; its output is in $log"
  [ -z "$as_root" ] || echo "setup: or, as root: apt-get update && $install_line"
  exit 1
}

echo "setup: updating the package lists"
apt_get update -q
echo "setup: installing $count package(s):$missing"
# shellcheck disable=SC2086
apt_get install -y -q --no-install-recommends $missing
echo "setup: done"
