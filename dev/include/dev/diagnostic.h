// Located errors as the author's tools show them: compiler style, with the source line, a caret
// and, where the cause is common and known, one hint.
#pragma once

#include <string>
#include <string_view>

#include "verdel/site_error.h"

namespace verdel::dev {

// "path:line:col: error: <message>" (the position parts that are known), then the source line
// and a caret under the column, then an optional "hint: " line; every line ends in "\n".
// project is the directory the error's file is relative to, for reading the source line.
std::string format_diagnostic(SiteError const& error, std::string_view project);

}  // namespace verdel::dev
