// The process entry: runs one command and prints its one result.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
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

int run_main(int argc, char** argv)
{
    std::vector<std::string> words(argv, argv + argc);
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!verdel::is_valid_utf8(words[i]))
            return finish(STDERR_FILENO, "The argument \"" + verdel::display_path(words[i]) + "\" is not valid UTF-8.");
    auto result = verdel::run(words);
    if (result)
        return finish(STDOUT_FILENO, std::move(*result));
    return finish(STDERR_FILENO, std::move(result.error().message));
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
