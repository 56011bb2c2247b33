" Kelo source files.
autocmd BufRead,BufNewFile *.kelo setfiletype kelo
