#!/usr/bin/env bash
# Installs the build tree under a scratch DESTDIR with the prefixes /usr and /usr/local and
# checks that zsh and fish, as installed here and without any set-up of their own, search the
# directory their completion landed in.
#   install_check.sh BUILD_DIR SCRATCH_DIR
set -u
build=$(cd "$1" && pwd)
scratch=$2
shells=()
command -v zsh >/dev/null && shells+=(zsh)
command -v fish >/dev/null && shells+=(fish)
((${#shells[@]})) || { echo "skipped: neither zsh nor fish is installed"; exit 77; }

# Each shell's search path for completions, one directory a line, in a clean environment.
search_path()
{
    case $1 in
        zsh) env -i HOME="$scratch/home" zsh -fc 'print -l -- $fpath' ;;
        fish) env -i HOME="$scratch/home" fish -c 'printf "%s\n" $fish_complete_path' ;;
    esac
}

failures=0
for prefix in /usr /usr/local; do
    root=$scratch/root$prefix
    rm -rf "$root" && mkdir -p "$scratch/home"
    DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 \
        || { cat "$scratch/install.log"; exit 1; }
    for shell in "${shells[@]}"; do
      for program in verdel verdel-dev; do
        [[ $program == verdel-dev && ! -x $root$prefix/bin/verdel-dev ]] && continue
        name=_$program
        [[ $shell == fish ]] && name=$program.fish
        installed=$(cd "$root" && find . -name "$name" -printf '/%P\n')
        if [[ -z $installed ]]; then
            echo "$shell, prefix $prefix: $name was not installed"
            failures=$((failures + 1))
        elif ! search_path "$shell" | grep -qxF "$(dirname "$installed")"; then
            echo "$shell, prefix $prefix: $installed is not in the directories $shell searches:"
            search_path "$shell"
            failures=$((failures + 1))
        fi
      done
    done
done
((failures == 0)) && echo "the ${shells[*]} completions land where the shell looks, for /usr and /usr/local"
exit $((failures > 0))
