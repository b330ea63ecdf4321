#pragma once

#include <string>
#include <vector>

namespace verdel::dev {

// Runs `verdel-dev new` with the words after the command name; returns the exit status.
int run_new_site(std::vector<std::string> const& args);

}  // namespace verdel::dev
