#pragma once

#include <string>
#include <vector>

namespace verdel::dev {

// Runs `verdel-dev serve` with the words after the command name; returns the exit status.
int run_serve(std::vector<std::string> const& args);

}  // namespace verdel::dev
