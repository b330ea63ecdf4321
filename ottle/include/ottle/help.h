// The usage text the help command prints: one line per registered argument, the ways to give it
// in an aligned first column and its description in the second. Reads only the registry.
#pragma once

#include <string>

#include "ottle/app.h"
#include "ottle/error.h"

namespace ottle {

// No line feed follows the last line.
[[nodiscard]] Result<std::string> usage_text(App const& app);

}  // namespace ottle
