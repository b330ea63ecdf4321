" Vim syntax file
" Language: rux, the settings language of Verdel (config.rux, front matter, data files)

if exists('b:current_syntax')
  finish
endif

syn match   ruxError     "[^ \t\r\n\"#\[\]|,>]\+"
syn match   ruxError     ">\(\~<\)\@!"
syn match   ruxInteger   "\<\d\+\>\.\@!"
syn match   ruxFloat     "\<\d\+\.\d*"
syn keyword ruxBoolean   true false
syn match   ruxAssign    ">\~<"
syn match   ruxSection   "|"
syn match   ruxDelimiter "[\[\],]"
" Strings hold anything up to the next quote, line breaks and # included.
syn region  ruxString    start=+"+ end=+"+
syn match   ruxKey       +"[^"]*"\ze\s*>\~<+
syn match   ruxComment   "#.*$" contains=@Spell

hi def link ruxError     Error
hi def link ruxInteger   Number
hi def link ruxFloat     Float
hi def link ruxBoolean   Boolean
hi def link ruxAssign    Operator
hi def link ruxSection   Delimiter
hi def link ruxDelimiter Delimiter
hi def link ruxString    String
hi def link ruxKey       Identifier
hi def link ruxComment   Comment

let b:current_syntax = 'rux'
