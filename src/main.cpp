// The process entry: runs one command and prints its one result.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef VERDEL_MIMALLOC
#include <mimalloc.h>
#endif

#include "verdel/commands.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace {

int finish(int fd, std::string text)
{
    text.push_back('\n');
    auto written = verdel::write_all(fd, text);
    if (written)
        return fd == STDOUT_FILENO ? 0 : 1;
    // The one result could not be delivered: say so where we still can, and fail.
    if (fd == STDOUT_FILENO)
        (void)verdel::write_all(STDERR_FILENO,
                                "Could not write to standard output: " + verdel::os_error_text(written.error().number)
                                    + "\n");
    return 1;
}

bool is_site_command(std::string_view word)
{
    for (std::string_view name : {"build", "--build", "-b", "test", "--test", "-t"})
        if (word == name)
            return true;
    return false;
}

// "\n  at FILE:LINE:COLUMN; verdel-dev check DIR lists every error", with the parts that are known.
std::string place_line(verdel::SiteError const& error, std::string const& project)
{
    std::string line = "\n  ";
    if (!error.file.empty()) {
        line += "at " + (error.file.front() == '/' ? error.file : verdel::join_path(project, error.file));
        support::TextPosition const at = error.position.known() ? error.position : support::TextPosition{1, 0};
        line += ":" + std::to_string(at.line);
        if (at.column != 0)
            line += ":" + std::to_string(at.column);
        line += "; ";
    }
    return line + "verdel-dev check " + project + " lists every error";
}

int run_main(int argc, char** argv)
{
    std::vector<std::string> words(argv, argv + argc);
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!verdel::is_valid_utf8(words[i]))
            return finish(STDERR_FILENO, "The argument \"" + verdel::display_path(words[i]) + "\" is not valid UTF-8.");
    auto result = verdel::run(words);
    if (result)
        return finish(STDOUT_FILENO, std::move(*result));
    std::string text = std::move(result.error().message);
    // A person at a terminal also gets the place and the tool that lists every error; scripts
    // and pipes get the one message alone.
    if (isatty(STDERR_FILENO) == 1 && words.size() == 3 && is_site_command(words[1]))
        text += place_line(result.error(), words[2]);
    return finish(STDERR_FILENO, std::move(text));
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe must turn into a failed write, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef VERDEL_MIMALLOC
    // The one result is all verdel prints: the allocator's own reports stay off whatever the
    // environment asks for.
    mi_option_disable(mi_option_show_stats);
    mi_option_disable(mi_option_show_errors);
    mi_option_disable(mi_option_verbose);
#endif
    try {
        return run_main(argc, argv);
    } catch (std::bad_alloc const&) {
        (void)verdel::write_all(STDERR_FILENO, "Out of memory.\n");
    } catch (std::exception const& error) {
        (void)verdel::write_all(STDERR_FILENO, std::string{"Internal error: "} + error.what() + "\n");
    }
    return 1;
}
