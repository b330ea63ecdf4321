// The command table and dispatch: run parses the argument words and runs exactly one command.
#pragma once

#include <span>
#include <string>

#include "ottle/app.h"
#include "verdel/site_error.h"

namespace verdel {

// The App named "Verdel" with the five commands registered, not yet parsed.
[[nodiscard]] Result<ottle::App> make_app();

// The name of the command that runs for a parsed App (clean, build, test, version, help in that
// order of precedence), or the "Unrecognized argument(s)." error when none was given.
[[nodiscard]] Result<std::string> chosen_command(ottle::App const& app);

// words holds the whole argument vector, the program's own name first. The result is the success
// text or the error to print.
[[nodiscard]] Result<std::string> run(std::span<std::string const> words);

}  // namespace verdel
