// The argument words (the input split at NUL bytes) against the program's command table. Only the
// parse and the choice of command run, never a command itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "invariants.h"
#include "ottle/app.h"
#include "ottle/help.h"
#include "verdel/commands.h"

// Each input gets a freshly built app, which parses the words and is then asked which command they
// choose. A failed parse or a refused choice is an accepted end once its message passes its check.
// Otherwise the name must be one of five and must have been given; the three project commands must
// also carry a path, and help must yield usage text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input = fuzz::as_text(data, size);
    std::vector<std::string> words;
    if (!input.empty()) {
        // Empty words are kept: "a\0\0b" gives "a", "" and "b", and a trailing NUL adds a last
        // empty word. In the last round end is npos, and substr clamps the oversized length.
        for (std::size_t start = 0;;) {
            std::size_t end = input.find('\0', start);
            words.emplace_back(input.substr(start, end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }

    auto app = verdel::make_app();
    fuzz::check(app.has_value(), "the command table does not register");
    auto parsed = app->parse_args(words);
    if (!parsed) {
        fuzz::check_message(parsed.error().message, input);
        return 0;
    }
    auto command = verdel::chosen_command(*app);
    if (!command) {
        fuzz::check(command.error().message == "Unrecognized argument(s).\nUse the \"--help\" flag.",
                    "unknown dispatch message", command.error().message);
        return 0;
    }
    std::string const& name = *command;
    fuzz::check(name == "clean" || name == "build" || name == "test" || name == "version" || name == "help",
                "dispatch chose no known command", name);
    fuzz::check(app->was_used(name), "dispatch chose a command that was not given", name);
    if (name == "clean" || name == "build" || name == "test") {
        auto path = app->get_data(name);
        fuzz::check(path.has_value(), "a project command without its path");
    }
    if (name == "help") {
        auto usage = ottle::usage_text(*app);
        fuzz::check(usage.has_value() && !usage->empty(), "no usage text");
    }
    return 0;
}
