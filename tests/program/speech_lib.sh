# Shared by the speech tests (after lib.sh): a real Speech Dispatcher on a
# private socket, whose output module writes what it is given to say into a
# file instead of a sound card, one line per utterance.
command -v speech-dispatcher >/dev/null 2>&1 || skip "speech-dispatcher is not installed"
[ -x /usr/lib/speech-dispatcher-modules/sd_generic ] || skip "Speech Dispatcher's generic module is not installed"

# The program must never start a Speech Dispatcher of its own here.
export SPEECHD_CMD=/nonexistent/speech-dispatcher
# No session bus of the machine's: no screen reader decides for the tests.
unset DBUS_SESSION_BUS_ADDRESS QUORB_SPEAK

# start_speechd NAME [slow]: a Speech Dispatcher in $WORK/NAME; SPD_PID,
# SPOKEN (the file it writes English into) and SPEECHD_ADDRESS (exported)
# are set. Its module writes each utterance as a line; "slow" writes "begin
# TEXT", takes three seconds and writes "end TEXT", so that an utterance cut off
# shows no end. Its default voice is German, as on a German desktop: words
# said in German go to another file, so only a client that asks for
# English is heard in SPOKEN.
start_speechd() {
    local dir=$WORK/$1 mode=${2:-}
    mkdir -p "$dir/conf/modules" "$dir/log" "$dir/home"
    SPOKEN=$dir/spoken.en.txt
    : > "$SPOKEN"
    # No sound card: libao's null driver takes the module's sound, if any.
    printf 'default_driver=null\n' > "$dir/home/.libao"
    cat > "$dir/conf/speechd.conf" <<CONF
AudioOutputMethod "libao"
LogDir "$dir/log"
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
DefaultLanguage "de"
# As Debian's own configuration: a character is said by its name.
SymbolsPreproc "char"
SymbolsPreprocFile "gender-neutral.dic"
SymbolsPreprocFile "font-variants.dic"
SymbolsPreprocFile "symbols.dic"
SymbolsPreprocFile "emojis.dic"
SymbolsPreprocFile "orca.dic"
SymbolsPreprocFile "orca-chars.dic"
CONF
    if [ "$mode" = slow ]; then
        echo "GenericExecuteSynth \"t='\$DATA'; f=$dir/spoken.\$LANGUAGE.txt; printf 'begin %s\\\\n' \\\"\$t\\\" >> \\\"\$f\\\"; sleep 3; printf 'end %s\\\\n' \\\"\$t\\\" >> \\\"\$f\\\"\"" > "$dir/conf/modules/file.conf"
    else
        echo "GenericExecuteSynth \"printf '%s\\\\n' '\$DATA' >> $dir/spoken.\$LANGUAGE.txt\"" > "$dir/conf/modules/file.conf"
    fi
    cat >> "$dir/conf/modules/file.conf" <<CONF
GenericLanguage "en" "en" "utf-8"
GenericLanguage "de" "de" "iso-8859-1"
# Whole utterances: the module would cut one at each full stop; no text
# here holds a tilde.
GenericDelimiters "~"
AddVoice "en" "MALE1" "test"
AddVoice "de" "MALE1" "test-de"
CONF
    HOME=$dir/home speech-dispatcher -s -t 0 -C "$dir/conf" -S "$dir/sock" -P "$dir/pid" -L "$dir/log" \
        >"$dir/out.txt" 2>&1 &
    SPD_PID=$!
    OWN_PIDS="$OWN_PIDS $SPD_PID"
    export SPEECHD_ADDRESS=unix_socket:$dir/sock
    if ! eventually test -S "$dir/sock"; then
        echo "Speech Dispatcher did not start:"
        cat "$dir/out.txt" "$dir/log/"*.log 2>/dev/null | tail -n 20
        return 1
    fi
}

# spoken_line N: line N of what was spoken.
spoken_line() { sed -n "${1}p" "$SPOKEN"; }
spoken_lines() { if [ -f "$SPOKEN" ]; then wc -l < "$SPOKEN"; else echo 0; fi; }
has_lines() { [ "$(spoken_lines)" -ge "$1" ]; }

# The line the program says once it speaks through Speech Dispatcher.
SPEAKING="Speaking through Speech Dispatcher"

# wrapper NAME [ENV [ARGS]]: prints the name of a script that runs the
# program with the variables ENV ("A=1 B=2") and the options ARGS.
wrapper() {
    printf '#!/bin/sh\nexec env %s "%s" %s\n' "${2:-}" "$QUORB_BIN" "${3:-}" > "$WORK/$1.sh"
    chmod +x "$WORK/$1.sh"
    echo "$WORK/$1.sh"
}
