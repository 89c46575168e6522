#!/bin/sh
# Removes what one install put down, as install.sh listed it: those files and
# links, then the program's own folders under share/quorb-organiser once they
# are empty. Folders that other programs share (bin, the menu, the icon theme)
# stay, and the users' diary folders are never in the list.
# Usage: uninstall.sh LIST
set -eu
list=${1:-}
if [ -z "$list" ] || [ ! -f "$list" ]; then
    echo "uninstall: no list of installed files${list:+ at $list}: nothing was installed from this build"
    exit 0
fi

removed=0
while IFS= read -r path; do
    [ -n "$path" ] || continue
    if [ -f "$path" ] || [ -L "$path" ]; then
        rm -f -- "$path"
        removed=$((removed + 1))
    fi
    dir=${path%/*}
    while case $dir in */share/quorb-organiser | */share/quorb-organiser/*) true ;; *) false ;; esac; do
        rmdir -- "$dir" 2>/dev/null || break
        dir=${dir%/*}
    done
done < "$list"
rm -f -- "$list"
echo "uninstall: removed $removed installed files"
