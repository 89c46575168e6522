#!/bin/sh
# Installs the build under PREFIX, staged below DESTDIR when one is given, and
# adds the installed files, DESTDIR included, to the list that uninstall.sh
# reads: every install since the last uninstall is in it. CMake's own
# install_manifest.txt leaves DESTDIR out and `cpack` rewrites it with the
# package's paths, so it is read at once.
# Usage: install.sh BUILD PREFIX [DESTDIR [LIST]]   (LIST: BUILD/installed_files.txt)
set -eu
build=$1
prefix=$2
destdir=${3:-}
list=${4:-$build/installed_files.txt}
case $destdir in
    "" | /*) ;;
    *) destdir=$(pwd)/$destdir ;;
esac

rm -f "$build/install_manifest.txt"
DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"

{
    [ ! -f "$list" ] || cat "$list"
    while IFS= read -r path || [ -n "$path" ]; do
        [ -z "$path" ] || printf '%s%s\n' "$destdir" "$path"
    done < "$build/install_manifest.txt"
} | LC_ALL=C sort -u > "$list.tmp"
mv -f "$list.tmp" "$list"
