#!/usr/bin/env bash
# The verdel-dev completions: bash through COMP_WORDS/COMP_CWORD, fish through `complete -C`
# when fish is installed, zsh by its syntax check.
#   completion_test.sh COMPLETIONS_DIR SCRATCH_DIR
set -u
completions=$(cd "$1" && pwd)
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"/{site,static} && touch "$scratch"/notes.txt
cd "$scratch" || exit 1

# shellcheck source=/dev/null
source "$completions/verdel-dev.bash"
failures=0

# The words typed so far (the last one is being completed), then the expected candidates, sorted.
check()
{
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _verdel_dev
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
    if [[ $actual != "$expected" ]]; then
        echo "bash: '$*': expected [$expected], got [$actual]"
        failures=$((failures + 1))
    fi
}

check "check help new serve" verdel-dev ""
check "serve"                verdel-dev se
check "site static"          verdel-dev serve ""
check "site"                 verdel-dev new si
check "--host --no-drafts --port" verdel-dev serve site -
check ""                     verdel-dev serve site --port ""
check "--fix --format"       verdel-dev check site --
check "json line text"       verdel-dev check site --format ""
check ""                     verdel-dev help ""

if command -v fish >/dev/null; then
    fish_check()
    {
        local actual
        actual=$(fish -c "source $completions/verdel-dev.fish; complete -C '$2'" | cut -f1 | LC_ALL=C sort | paste -sd' ')
        if [[ $actual != "$1" ]]; then
            echo "fish: '$2': expected [$1], got [$actual]"
            failures=$((failures + 1))
        fi
    }
    fish_check "check help new serve" "verdel-dev "
    fish_check "site/ static/"        "verdel-dev serve "
    fish_check "--host --no-drafts --port" "verdel-dev serve site --"
fi
if command -v zsh >/dev/null; then
    zsh -n "$completions/_verdel-dev" || failures=$((failures + 1))
fi

if ((failures)); then
    echo "$failures completion cases failed"
    exit 1
fi
echo "verdel-dev completions: all cases pass"
