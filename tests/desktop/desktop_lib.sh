# Shared by the desktop tests, on top of the window tests' helpers.
#
# Needs QUORB_BUILD (the build folder), QUORB_SOURCE (the source tree) and
# QUORB_DATA (the asset tree), besides XWIN.
. "$(dirname "${BASH_SOURCE[0]}")/../program/lib.sh"

# The launcher names folders by their real paths.
WORK=$(cd "$WORK" && pwd -P)

# expected_files PREFIX: every file that an install puts below PREFIX, sorted.
expected_files() {
    local p=$1
    {
        printf '%s\n' "$p/bin/quorb" "$p/bin/quorb-organiser" "$p/bin/quorb-diary" \
            "$p/share/applications/quorb-organiser.desktop" \
            "$p/share/icons/hicolor/32x32/apps/quorb-organiser.png" \
            "$p/share/man/man1/quorb.1.gz" "$p/share/man/man1/quorb-organiser.1.gz" \
            "$p/share/man/man1/quorb-diary.1.gz" \
            "$p/share/bash-completion/completions/quorb-diary" "$p/share/bash-completion/completions/quorb" \
            "$p/share/quorb-organiser/quorb-diary-upcoming.desktop" \
            "$p/share/metainfo/org.example.quorb_organiser.metainfo.xml" \
            "$p/share/doc/quorb-organiser/copyright" "$p/share/doc/quorb-organiser/changelog.gz"
        (cd "$QUORB_DATA" && find . ! -type d) | sed "s|^\.|$p/share/quorb-organiser/data|"
    } | LC_ALL=C sort
}

# files_below DIR: every file and link below DIR, sorted.
files_below() { find "$1" ! -type d | LC_ALL=C sort; }

# stage_install ROOT: what `make install DESTDIR=ROOT PREFIX=/usr` does after
# building; the list of installed files goes to ROOT.list.
stage_install() {
    local root=$1
    if ! sh "$QUORB_SOURCE/scripts/install.sh" "$QUORB_BUILD" /usr "$root" "$root.list" >"$root.log" 2>&1; then
        echo "install failed:"
        cat "$root.log"
        return 1
    fi
}
