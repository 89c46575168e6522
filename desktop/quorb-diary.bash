# bash completion for quorb-diary, and for the launcher quorb, which passes
# the same commands on to it: the commands, their options and formats, a
# folder after --diary, a file after --output, and the numbers that
# `removed` lists after `restore`.

_quorb_diary() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local i command="" diary=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --diary)
                diary=(--diary "${COMP_WORDS[i + 1]}")
                i=$((i + 1)) ;;
            -*) ;;
            *)
                command=${COMP_WORDS[i]}
                break ;;
        esac
    done
    case $prev in
        --diary)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
    esac
    local words
    case $command in
        "") words="list add export upcoming removed restore --diary --help --version" ;;
        list) words="--from --to" ;;
        export) words="ics csv json md --output" ;;
        upcoming) words="--notify" ;;
        restore)
            # The program itself says which removals there are.
            words=$("${COMP_WORDS[0]}" "${diary[@]}" removed 2>/dev/null | cut -f 1) ;;
        *) words="" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _quorb_diary quorb-diary quorb
