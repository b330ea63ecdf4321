// The one error value of the template engine: a message text, shown to the user as written.
// Compiling and rendering both report through it; the site builder adds its prefix.
#pragma once

#include <expected>
#include <string>

#include "support/position.h"

namespace layout {

struct TemplateError {
    std::string message;
    // Where in the text given to the library the error was found; unknown when line is 0.
    support::TextPosition position{};
    // For a failure inside a called template: the name of the innermost one and the position in
    // its text (the message and position above stay those of the outermost call).
    std::string origin{};
    support::TextPosition origin_position{};
};

template <typename T>
using Result = std::expected<T, TemplateError>;

}  // namespace layout
