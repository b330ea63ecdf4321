// verdel-dev: the author's tools. Unlike verdel it may print more than one line.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dev/check.h"
#include "dev/new_site.h"
#include "dev/serve.h"

namespace {

constexpr std::string_view usage =
    "Usage: verdel-dev COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  check DIR [--format json]           reports every error of a project, located\n"
    "  serve DIR [--port N] [--host ADDR]  previews a project, rebuilding as it changes\n"
    "  new DIR                             writes a small working site into DIR\n"
    "  help                                shows this text\n";

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (words.empty() || words[0] == "help" || words[0] == "--help" || words[0] == "-h") {
        std::fputs(usage.data(), words.empty() ? stderr : stdout);
        return words.empty() ? 1 : 0;
    }
    std::string command = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (command == "check")
        return verdel::dev::run_check(rest);
    if (command == "serve")
        return verdel::dev::run_serve(rest);
    if (command == "new")
        return verdel::dev::run_new_site(rest);
    std::fprintf(stderr, "verdel-dev: unknown command \"%s\"\n%s", command.c_str(), usage.data());
    return 1;
}
