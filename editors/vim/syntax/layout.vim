" Vim syntax file
" Language: Verdel layouts: HTML with { value }, {{ block }} and {# comment #} tags

if exists('b:current_syntax')
  finish
endif

runtime! syntax/html.vim
unlet! b:current_syntax

" Tags close on the line they open; a brace without its closing is an error.
syn match  layoutUnclosed  "{.*$"
syn region layoutValue     matchgroup=layoutDelimiter start="{-\=" end="-\=}" oneline contains=layoutLoopWord,layoutFormatter
syn region layoutBlock     matchgroup=layoutDelimiter start="{{-\=" end="-\=}}" oneline contains=layoutKeyword,layoutLoopWord,layoutOperator,layoutString
syn region layoutComment   start="{#" end="#}" oneline contains=@Spell
syn match  layoutEscape    "\\{"
" In a style sheet the brace that \{ opened closes the block, as CSS reads it.
syn region layoutEscapedCss matchgroup=layoutEscape start="\\{" matchgroup=cssBraces end="}" oneline contained contains=cssAttrRegion,css.*Prop,cssValue.*,cssColor,cssURL,cssImportant,cssCustomProp,cssStringQ,cssStringQQ,cssFunction,cssComment,cssNoise

syn keyword layoutKeyword  contained if else endif for endfor with endwith call not in as by ascending descending
syn match   layoutOperator contained "[=!]="
syn region  layoutString   contained start=+"+ end=+"+ oneline
syn match   layoutLoopWord contained "@\(index\|first\|last\|root\)\>"
syn match   layoutFormatter contained "|\s*[^ \t}-]\+"

" Tags also stand inside HTML tags and attribute values.
syn cluster htmlPreproc add=layoutValue,layoutBlock,layoutComment,layoutEscape
syn cluster htmlCss add=layoutEscapedCss

hi def link layoutDelimiter PreProc
hi def link layoutValue     Identifier
hi def link layoutBlock     Identifier
hi def link layoutKeyword   Statement
hi def link layoutLoopWord  Special
hi def link layoutOperator  Operator
hi def link layoutString    String
hi def link layoutFormatter Function
hi def link layoutComment   Comment
hi def link layoutEscape    SpecialChar
hi def link layoutUnclosed  Error

let b:current_syntax = 'layout'
