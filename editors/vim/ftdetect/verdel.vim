" Verdel's three file types.
autocmd BufRead,BufNewFile *.rux setfiletype rux
autocmd BufRead,BufNewFile *.epelta setfiletype epelta
autocmd BufRead,BufNewFile *.layout setfiletype layout
