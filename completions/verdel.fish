# fish completion for verdel: commands in all three spellings, a project directory after
# build, test and clean.

function __verdel_wants_project
    set -l tokens (commandline -opc)
    test (count $tokens) -ge 2; or return 1
    switch $tokens[-1]
        case build --build -b test --test -t clean --clean -c
            return 0
    end
    # A letter group whose last letter takes the project, such as -vb.
    string match -qr -- '^-[^-]*[btc]$' $tokens[-1]
end

function __verdel_directories
    set -l current (commandline -ct)
    for directory in $current*/
        # A name that starts with "-" would be read as flags, so it is offered as a path. fish
        # hides candidates that start with "." until the word does, so ./-name would never show:
        # the path is the absolute one. A name like a command (test) is safe here, since its
        # trailing slash makes it a path.
        if string match -q -- '-*' $directory
            echo (string replace -r -- '/$' '' $PWD)/$directory
        else
            echo $directory
        end
    end
end

complete -c verdel -f
complete -c verdel -n __verdel_wants_project -a '(__verdel_directories)'
complete -c verdel -n 'not __verdel_wants_project' -a build -d 'builds a Verdel project'
complete -c verdel -n 'not __verdel_wants_project' -a test -d 'tests whether a Verdel project can be built'
complete -c verdel -n 'not __verdel_wants_project' -a clean -d 'cleans a Verdel project'
complete -c verdel -n 'not __verdel_wants_project' -a version -d 'displays version information'
complete -c verdel -n 'not __verdel_wants_project' -a help -d 'displays usage information'
complete -c verdel -n 'not __verdel_wants_project' -s b -l build -d 'builds a Verdel project'
complete -c verdel -n 'not __verdel_wants_project' -s t -l test -d 'tests whether a Verdel project can be built'
complete -c verdel -n 'not __verdel_wants_project' -s c -l clean -d 'cleans a Verdel project'
complete -c verdel -n 'not __verdel_wants_project' -s v -l version -d 'displays version information'
complete -c verdel -n 'not __verdel_wants_project' -s h -l help -d 'displays usage information'
