#pragma once

#include <string_view>
#include <vector>

#include "dev/command_line.h"
#include "dev/diagnostic.h"
#include "verdel/config.h"

namespace verdel::dev {

// Warnings about a configuration that builds but undoes itself: an output that is, or lies
// inside, a source folder, named with dist_dir on its line of config.rux.
std::vector<Diagnostic> output_warnings(std::string_view project, SiteConfig const& config);

// Runs `verdel-dev check` with the words after the command name; returns the exit status.
int run_check(Arguments const& args);

}  // namespace verdel::dev
