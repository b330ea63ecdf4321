# bash completion for verdel-dev                               -*- shell-script -*-
# The command first; then a directory, and the options of that command.

_verdel_dev()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "new serve check help" -- "$current")
        return 0
    fi
    case $previous in
        --port | --host) return 0 ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "text json line" -- "$current")
            return 0
            ;;
    esac
    local options=
    case ${COMP_WORDS[1]} in
        serve) options="--port --host --no-drafts" ;;
        check) options="--format --fix" ;;
        new) ;;
        *) return 0 ;;
    esac
    if [[ $current == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$current")
        compopt -o filenames 2>/dev/null
    fi
    return 0
}

complete -F _verdel_dev verdel-dev
