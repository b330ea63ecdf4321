" Verdel's three file types. `set filetype=` rather than `setfiletype`: Vim's check of the first
" line runs before these, and would otherwise keep a layout that starts with <!DOCTYPE html> as html.
autocmd BufRead,BufNewFile *.rux set filetype=rux
autocmd BufRead,BufNewFile *.epelta set filetype=epelta
autocmd BufRead,BufNewFile *.layout set filetype=layout
