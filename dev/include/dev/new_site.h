#pragma once

#include "dev/command_line.h"

namespace verdel::dev {

// Runs `verdel-dev new` with the words after the command name; returns the exit status.
int run_new_site(Arguments const& args);

}  // namespace verdel::dev
