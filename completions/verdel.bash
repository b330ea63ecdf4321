# bash completion for verdel                                   -*- shell-script -*-
# Commands in all three spellings; a project directory after build, test and clean.

_verdel_directories()
{
    local directory
    # Directory names that read as a command or a flag must be typed with a leading ./
    # to be taken as the project path, so they are offered that way.
    while IFS= read -r directory; do
        case $directory in
            build | test | clean | version | help | -*) COMPREPLY+=("./$directory") ;;
            *) COMPREPLY+=("$directory") ;;
        esac
    done < <(compgen -d -- "$1")
    compopt -o filenames 2>/dev/null
}

_verdel()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=
    ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # The word after a command that takes data is the project; so is the word after a
    # letter group whose last letter is b, t or c (-vb).
    case $previous in
        build | --build | -b | test | --test | -t | clean | --clean | -c | -[!-]*[btc])
            if ((COMP_CWORD > 1)); then
                _verdel_directories "$current"
                return 0
            fi
            ;;
    esac

    local candidates
    case $current in
        --*) candidates="--build --test --clean --version --help" ;;
        -*) candidates="-b -t -c -v -h --build --test --clean --version --help" ;;
        *) candidates="build test clean version help" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$candidates" -- "$current")
    return 0
}

complete -F _verdel verdel
