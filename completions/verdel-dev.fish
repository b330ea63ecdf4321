# fish completion for verdel-dev: the command, then a directory and that command's options.

complete -c verdel-dev -f
complete -c verdel-dev -n __fish_use_subcommand -a new -d 'writes a small working site into a new or empty directory'
complete -c verdel-dev -n __fish_use_subcommand -a serve -d 'previews a project, rebuilding as it changes'
complete -c verdel-dev -n __fish_use_subcommand -a check -d 'reports every error of a project, located'
complete -c verdel-dev -n __fish_use_subcommand -a help -d 'shows the usage text'
complete -c verdel-dev -n '__fish_seen_subcommand_from new serve check' -a '(__fish_complete_directories)'
complete -c verdel-dev -n '__fish_seen_subcommand_from serve' -l port -x -d 'port to listen on, 0 for any free one'
complete -c verdel-dev -n '__fish_seen_subcommand_from serve' -l host -x -d 'address to listen on'
complete -c verdel-dev -n '__fish_seen_subcommand_from serve' -l no-drafts -d 'leave out draft pages, as build does'
complete -c verdel-dev -n '__fish_seen_subcommand_from check' -l format -x -a 'text json line' -d 'output format'
complete -c verdel-dev -n '__fish_seen_subcommand_from check' -l fix -d 'rewrite stray characters into character references'
