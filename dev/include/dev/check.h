#pragma once

#include "dev/command_line.h"

namespace verdel::dev {

// Runs `verdel-dev check` with the words after the command name; returns the exit status.
int run_check(Arguments const& args);

}  // namespace verdel::dev
