// The command table and dispatch: run parses the argument words and runs exactly one command.
#pragma once

#include <span>
#include <string>

#include "verdel/site_error.h"

namespace verdel {

// words holds the whole argument vector, the program's own name first. The result is the success
// text or the error to print.
[[nodiscard]] Result<std::string> run(std::span<std::string const> words);

}  // namespace verdel
