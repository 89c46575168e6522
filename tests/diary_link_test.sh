#!/usr/bin/env bash
# The diary library knows no screen: its archive neither defines nor refers
# to anything of SDL's or of the font library's, and quorb-diary, built on
# it, needs no SDL library at run time. Each scan is also run where it must
# find something (the window's list view, the window program), so that a
# scan that finds nothing is known to look.
#
#   diary_link_test.sh LIBDIARY.a LIBFONT.a LIBLIST_VIEW.a QUORB-DIARY QUORB-ORGANISER
set -u
diary_archive=$1 font_archive=$2 view_archive=$3 cli=$4 window=$5
FAILURES=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}
for tool in nm readelf; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (binutils)"; exit 77; }
done

# names ARCHIVE: every name ARCHIVE defines or refers to, demangled, one a
# line.
names() { nm -C "$1" | sed -n 's/^[0-9a-f ]* [A-Za-z] //p' | sort -u; }
# What the font library defines (code and data, not local names).
font_names=$(nm -C --defined-only "$font_archive" | sed -n 's/^[0-9a-f]* [TDBRVW] //p' | sort -u)
[ -n "$font_names" ] || { echo "FAIL: nm found no names in $font_archive"; exit 1; }

# screen_names ARCHIVE: the names in ARCHIVE that belong to SDL (SDL_...,
# or a signature with SDL's or the font's types) or that the font library
# defines.
screen_names() {
    local all
    all=$(names "$1")
    { grep -E 'SDL_|SDLFont' <<< "$all"; comm -12 <(printf '%s\n' "$all") <(printf '%s\n' "$font_names"); } | sort -u
}

found=$(screen_names "$diary_archive")
check "the diary library names nothing of SDL or the font library${found:+: $(echo $found)}" test -z "$found"
view=$(screen_names "$view_archive")
check "the scan finds SDL's types in the list view" grep -qF 'SDL_Surface' <<< "$view"
check "the scan finds the font's drawString in the list view" grep -q '^drawString(' <<< "$view"

# sdl_needed PROGRAM: the SDL libraries PROGRAM's NEEDED entries name.
sdl_needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | { grep -i 'sdl' || true; }; }
needed=$(sdl_needed "$cli")
check "quorb-diary needs no SDL library${needed:+: $(echo $needed)}" test -z "$needed"
check "the scan finds SDL among the window program's NEEDED entries" test -n "$(sdl_needed "$window")"

echo "$FAILURES failed"
[ "$FAILURES" -eq 0 ]
