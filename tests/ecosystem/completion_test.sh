#!/usr/bin/env bash
# Drives the bash completion through COMP_WORDS/COMP_CWORD and checks COMPREPLY; the fish
# script runs through `complete -C` when fish is installed, and zsh checks its syntax.
#   completion_test.sh COMPLETIONS_DIR SCRATCH_DIR
set -u
completions=$(cd "$1" && pwd)
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"/{site/pages,static,test,-odd} && touch "$scratch"/notes.txt
cd "$scratch" || exit 1

# shellcheck source=/dev/null
source "$completions/verdel.bash"
failures=0

# Each case: the words typed so far (the last one is being completed), then the expected
# candidates, sorted, separated by spaces.
check()
{
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _verdel
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
    if [[ $actual != "$expected" ]]; then
        echo "bash: '$*': expected [$expected], got [$actual]"
        failures=$((failures + 1))
    fi
}

check "build clean help test version"              verdel ""
check "test"                                       verdel te
check "--build"                                    verdel --b
check "--build --clean --help --test --version -b -c -h -t -v" verdel -
check "./-odd ./test site static"                  verdel build ""
check "site static"                                verdel -b s
check "./test"                                     verdel --clean te
check "./test"                                     verdel test ./t
check "site/pages"                                 verdel clean site/
check "site static"                                verdel -vb s
check "build clean help test version"              verdel build site ""
check "--version"                                  verdel build site --v
check ""                                           verdel build nothing-here
[[ $(complete -p verdel) == "complete -F _verdel verdel" ]] || { echo "bash: verdel is not registered"; failures=$((failures + 1)); }

if command -v fish >/dev/null; then
    fish_candidates()
    {
        fish --no-config -c "source '$completions/verdel.fish'; complete -C '$1'" | cut -f1 | LC_ALL=C sort | paste -sd' '
    }
    # fish hides candidates that start with "." until the word does, like hidden files, so a
    # name that starts with "-" comes as an absolute path.
    for case in "verdel build |$PWD/-odd/ site/ static/ test/" "verdel build -|$PWD/-odd/" \
                "verdel build ./|./-odd/ ./site/ ./static/ ./test/" \
                "verdel --b|--build" "verdel -vb st|static/" "verdel cl|clean"; do
        line=${case%%|*} expected=${case#*|}
        actual=$(fish_candidates "$line")
        [[ $actual == "$expected" ]] || { echo "fish: '$line': expected [$expected], got [$actual]"; failures=$((failures + 1)); }
    done
fi
if command -v zsh >/dev/null; then
    zsh -n "$completions/_verdel" || failures=$((failures + 1))
fi

((failures == 0)) && echo "completion cases pass"
exit $((failures > 0))
