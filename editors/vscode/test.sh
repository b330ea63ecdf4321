#!/usr/bin/env bash
# Grammar tests with vscode-tmgrammar-test: the assertion files in tests/, and snapshots of every
# rux, epelta and layout file of the starter site (which must tokenize without an invalid scope).
#   test.sh               install the pinned tools (npm ci, needs the npm registry), then run
#   test.sh --no-install  run with what is installed; exit 77 when node_modules is missing
#   test.sh --update      also rewrite tests/starter/*.snap after a deliberate grammar change
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
starter=$(cd "$here/../../examples/starter" && pwd)
mode=${1:-}

if [[ $mode != --no-install ]]; then
    (cd "$here" && npm ci --no-fund --no-audit --loglevel=error)
fi
if [[ ! -x $here/node_modules/.bin/vscode-tmgrammar-test ]]; then
    echo "skipped: editors/vscode/node_modules is missing; run editors/vscode/test.sh to install the grammar test tools"
    exit 77
fi
cd "$here"
grammars=(-g syntaxes/rux.tmLanguage.json -g syntaxes/epelta.tmLanguage.json -g syntaxes/layout.tmLanguage.json)

node_modules/.bin/vscode-tmgrammar-test "${grammars[@]}" 'tests/*.test.*'

# The snapshot tool writes next to its inputs, so it runs on copies.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
missing=()
while IFS= read -r file; do
    mkdir -p "$scratch/$(dirname "$file")"
    cp "$starter/$file" "$scratch/$file"
    if [[ -f tests/starter/$file.snap ]]; then
        cp "tests/starter/$file.snap" "$scratch/$file.snap"
    elif [[ $mode != --update ]]; then
        missing+=("$file")
    fi
done < <(cd "$starter" && find . -path ./public -prune -o -type f \( -name '*.rux' -o -name '*.epelta' -o -name '*.layout' \) -printf '%P\n' | LC_ALL=C sort)
if ((${#missing[@]})); then
    echo "no snapshot for: ${missing[*]}; run editors/vscode/test.sh --update and review the new files"
    exit 1
fi

snap_args=("${grammars[@]}")
[[ $mode == --update ]] && snap_args+=(--updateSnapshot)
status=0
output=$(node_modules/.bin/vscode-tmgrammar-snap "${snap_args[@]}" "$scratch/**/*.rux" "$scratch/**/*.epelta" "$scratch/**/*.layout" 2>&1) || status=$?
echo "${output//$scratch\//starter/}"
if ((status != 0)) || grep -q "ERROR running testcase" <<<"$output"; then
    echo "starter snapshots differ; if the grammar change is meant, run editors/vscode/test.sh --update"
    exit 1
fi
if grep -rl "invalid\." --include='*.snap' "$scratch"; then
    echo "the starter site tokenizes with an invalid scope (files above)"
    exit 1
fi
if [[ $mode == --update ]]; then
    (cd "$scratch" && find . -name '*.snap' -printf '%P\n') | while IFS= read -r snap; do
        mkdir -p "tests/starter/$(dirname "$snap")"
        cp "$scratch/$snap" "tests/starter/$snap"
    done
fi
echo "grammar tests pass"
