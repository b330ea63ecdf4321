" Vim syntax file
" Language: epelta, Verdel's content pages: rux front matter, (^-^), then a pelta body

if exists('b:current_syntax')
  finish
endif

syn include @epeltaRux syntax/rux.vim
unlet! b:current_syntax
syn sync fromstart

" A backslash is text; "[" stands first so that it needs no escape.
syn match  epeltaSpecial     "[[$%()\]<>]"
syn match  epeltaSeparator   "(^-^)"
syn match  epeltaComment     "#.*$" contains=@Spell
syn match  epeltaCode        "<3\@![^<>]*>"
syn match  epeltaLink        ">(%\[[^\]]*\]\[[^\]]*\]\[[^\]]*\])<"
syn match  epeltaImage       ">(\$\[[^\]]*\]\[[^\]]*\])<"
syn region epeltaBold        start="_" end="_\|$" oneline contains=epeltaItalic,epeltaCode,epeltaLink,epeltaImage,epeltaMdLink,epeltaSpecial
syn region epeltaItalic      start="\*" end="\*\|$" oneline contains=epeltaBold,epeltaCode,epeltaLink,epeltaImage,epeltaMdLink,epeltaSpecial
" The markers are the region's start, so the special-character match never sees their "<".
syn region epeltaHeading     matchgroup=epeltaHeadingMarker start="^\(<3\)\+" end="$" oneline contains=epeltaBold,epeltaItalic,epeltaCode,epeltaLink,epeltaImage,epeltaSpecial
syn match  epeltaListMarker  "^\~"
syn match  epeltaMdLink      "\[[^][$%()*<>_#]\+\]([^][$%()*<>_#]\+)"
syn region epeltaQuote       matchgroup=epeltaQuoteMarker start="^>\( \|$\)\@=" end="$" keepend oneline contains=epeltaBold,epeltaItalic,epeltaCode,epeltaLink,epeltaImage,epeltaMdLink,epeltaSpecial
" Lines between the fences are shown as written, special characters and all.
syn region epeltaCodeBlock   matchgroup=epeltaFence start="^<<<[ \t]*[A-Za-z0-9+.-]*[ \t]*$" end="^>>>[ \t]*$"

" Everything before the first separator is front matter, and a file without one is all front
" matter. Defined last, so that it wins over the body's items on the first line.
syn region epeltaFrontMatter start="\%^" end="\ze(^-^)" contains=@epeltaRux keepend

hi def link epeltaSeparator  PreProc
hi def link epeltaSpecial    Error
hi def link epeltaComment    Comment
hi def link epeltaCode       Constant
hi def link epeltaLink       Underlined
hi def link epeltaImage      Underlined
hi def link epeltaHeading    Title
hi def link epeltaListMarker Statement
hi def link epeltaHeadingMarker Statement
hi def link epeltaMdLink     Underlined
hi def link epeltaQuote      String
hi def link epeltaQuoteMarker Statement
hi def link epeltaCodeBlock  Constant
hi def link epeltaFence      Statement
hi def epeltaBold   term=bold cterm=bold gui=bold
hi def epeltaItalic term=italic cterm=italic gui=italic

let b:current_syntax = 'epelta'
