// The one error value of the template engine: a message text, shown to the user as written.
// Compiling and rendering both report through it; the site builder adds its prefix.
#pragma once

#include <expected>
#include <string>

namespace layout {

struct TemplateError {
    std::string message;
};

template <typename T>
using Result = std::expected<T, TemplateError>;

} // namespace layout
