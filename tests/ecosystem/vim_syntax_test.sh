#!/usr/bin/env bash
# Loads the Vim files on the starter site and on a few fixtures, and checks the file type and
# the syntax group at a few places.
#   vim_syntax_test.sh EDITORS_VIM_DIR STARTER_DIR
set -u
command -v vim >/dev/null || { echo "skipped: vim is not installed"; exit 77; }
vim --version | grep -q '+syntax' || { echo "skipped: this vim has no syntax support (vim-tiny)"; exit 77; }
vimdir=$(cd "$1" && pwd)
starter=$(cd "$2" && pwd)

script=$(mktemp)
fixtures=$(mktemp -d)
trap 'rm -rf "$script" "$script.out" "$fixtures"' EXIT
# Vim's own check of the first line takes this for html unless the file type is forced.
printf '<!DOCTYPE html>\n<html><body>{ page.content }</body></html>\n' >"$fixtures/doctype.layout"
# A backslash is text in a page; the brace after \{ in a style sheet closes a CSS block.
printf '"title" >~< "T"\n(^-^)\nA back\\slash\n' >"$fixtures/slash.epelta"
printf '<html><head><style>\nmain \\{ max-width: 40em; }\n</style></head></html>\n' >"$fixtures/style.layout"
printf '"title" >~< "B"\n(^-^)\n> quoted _bold_\n<<< cpp\na (b) 5%% <3\n>>>\nSee [docs](/d) here.\n' >"$fixtures/blocks.epelta"

# Each case: file (under the starter unless absolute), a text on a line of it, the offset into
# that text, and the expected group; "!Group" means the place must not be highlighted as Group.
# Every file must also get the file type named by its extension.
cases=(
    "config.rux|\"dist_dir\" >~< \"public\"|1|ruxKey"
    "config.rux|\"dist_dir\" >~< \"public\"|11|ruxAssign"
    "config.rux|\"dist_dir\" >~< \"public\"|16|ruxString"
    "config.rux|# Where the finished|3|ruxComment"
    "posts/hello-verdel.epelta|\"title\" >~< \"Hello, Verdel\"|1|ruxKey"
    "posts/hello-verdel.epelta|(^-^)|0|epeltaSeparator"
    "posts/hello-verdel.epelta|<3<3 Make it yours|6|epeltaHeading"
    "posts/hello-verdel.epelta|<3<3 Make it yours|0|!Error"
    "posts/hello-verdel.epelta|<3<3 Make it yours|2|!Error"
    "posts/hello-verdel.epelta|<3<3 Make it yours|2|epeltaHeadingMarker"
    "posts/hello-verdel.epelta|for settings, _pelta_|15|epeltaBold"
    "posts/hello-verdel.epelta|in <config.rux>|4|epeltaCode"
    "posts/hello-verdel.epelta|# This line is a comment|2|epeltaComment"
    "posts/hello-verdel.epelta|>(%[First steps guide]|2|epeltaLink"
    "layouts/parts/header.layout|<title>{ page.data.title|9|layoutValue"
    "layouts/parts/header.layout|escape } · { site|0|layoutFormatter"
    "layouts/files/sitemap.layout|url }</loc>|0|layoutFormatter"
    "layouts/parts/header.layout|{{- for link in data.nav.items }}|4|layoutKeyword"
    "layouts/parts/footer.layout|{{ if not @last }}|10|layoutLoopWord"
    "layouts/parts/header.layout|href=\"{ link.url }\"|8|layoutValue"
    "layouts/parts/header.layout|{{ if link.url == page.url }}|15|layoutOperator"
    "layouts/parts/header.layout|\"theme/home\" }}home|1|layoutString"
    "layouts/theme/home.layout|posts by data.user_config.date descending|6|layoutKeyword"
    "layouts/theme/home.layout|posts by data.user_config.date descending|31|layoutKeyword"
    "layouts/theme/home.layout|{{ call parts/header with @root -}}|3|layoutKeyword"
    "layouts/theme/home.layout|{#- The home page|5|layoutComment"
    "layouts/parts/footer.layout|<code>\\{ page.content }|6|layoutEscape"
    "$fixtures/doctype.layout|{ page.content }|2|layoutValue"
    "$fixtures/slash.epelta|back\\slash|4|!Error"
    "$fixtures/style.layout|max-width: 40em; }|17|!Error"
    "$fixtures/style.layout|max-width: 40em; }|17|cssBraces"
    "$fixtures/blocks.epelta|> quoted _bold_|0|epeltaQuoteMarker"
    "$fixtures/blocks.epelta|> quoted _bold_|3|epeltaQuote"
    "$fixtures/blocks.epelta|> quoted _bold_|10|epeltaBold"
    "$fixtures/blocks.epelta|a (b) 5%|2|epeltaCodeBlock"
    "$fixtures/blocks.epelta|a (b) 5%|2|!Error"
    "$fixtures/blocks.epelta|a (b) 5%|7|!Error"
    "$fixtures/blocks.epelta|<<< cpp|0|epeltaFence"
    "$fixtures/blocks.epelta|See [docs](/d)|4|epeltaMdLink"
    "$fixtures/blocks.epelta|See [docs](/d)|4|!Error"
)
{
    echo "set nocompatible"
    echo "let &runtimepath = '$vimdir,' . &runtimepath"
    echo "filetype on | syntax on"
    for case in "${cases[@]}"; do
        IFS='|' read -r file text offset group <<<"$case"
        text=${text//\'/\'\'}
        [[ $file == /* ]] || file=$starter/$file
        echo "execute 'edit ' . fnameescape('$file')"
        echo "let line = search('\\V' . escape('$text', '\\'), 'cw')"
        echo "let col = stridx(getline(line), '$text') + 1 + $offset"
        echo "let shown = synIDattr(synIDtrans(synID(line, col, 1)), 'name')"
        echo "let stack = map(synstack(line, col), 'synIDattr(v:val, \"name\")')"
        if [[ $group == !* ]]; then
            echo "let found = line > 0 && shown !=# '${group#!}'"
        else
            echo "let found = line > 0 && index(stack, '$group') >= 0"
        fi
        echo "let found = found && &filetype ==# '${file##*.}'"
        echo "call writefile([found ? 'ok' : '${file#"$starter"/}: \"$text\"+$offset: expected $group in file type ${file##*.}, found ' . join(stack, ' ') . ' in ' . &filetype], '$script.out', 'a')"
    done
    echo "qall!"
} >"$script"
# -n: no swap files beside the starter's sources, which other tests copy meanwhile.
vim -Nu NONE -i NONE -n -es -S "$script" </dev/null
failures=$(grep -v '^ok$' "$script.out")
if [[ -n $failures || $(grep -c '^ok$' "$script.out") != "${#cases[@]}" ]]; then
    echo "${failures:-not every case ran}"
    exit 1
fi
echo "${#cases[@]} Vim syntax cases pass"
