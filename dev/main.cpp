// verdel-dev: the author's tools. Unlike verdel it may print more than one line.
#include <csignal>
#include <string>
#include <vector>

#ifdef VERDEL_MIMALLOC
#include <mimalloc.h>
#endif

#include "dev/check.h"
#include "dev/command_line.h"
#include "dev/new_site.h"
#include "dev/serve.h"

namespace {

// Every command, its operand and its options: adding an option is one row here.
std::vector<verdel::dev::CommandSpec> const commands = {
    {"check",
     "DIR",
     {{"--format", "", {"text", "json", "line"}}, {"--fix", ""}},
     "reports every error of a project, located",
     "which project? Give its directory",
     "one project directory only, not also \"{}\"",
     verdel::dev::run_check},
    {"serve",
     "DIR",
     {{"--port", "N"}, {"--host", "ADDR"}, {"--no-drafts", ""}},
     "previews a project, rebuilding as it changes",
     "which project? Give its directory",
     "one project directory only, not also \"{}\"",
     verdel::dev::run_serve},
    {"new",
     "DIR",
     {},
     "writes a small working site into DIR",
     "which directory? Give a new or empty one",
     "one directory only",
     verdel::dev::run_new_site},
};

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
#ifdef VERDEL_MIMALLOC
    // As in verdel: the allocator's own reports stay off whatever the environment asks for.
    mi_option_disable(mi_option_show_stats);
    mi_option_disable(mi_option_show_errors);
    mi_option_disable(mi_option_verbose);
#endif
    return verdel::dev::run_command_line(commands, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
