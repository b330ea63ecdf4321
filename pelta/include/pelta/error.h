// The markup library's one error value. Every stage (lexer, parser, renderer, content split) fails
// with it; the message is a fixed text shown to the user as it stands.
#pragma once

#include <expected>
#include <string>

namespace pelta {

struct PeltaError {
    std::string message;
};

template <typename T>
using Result = std::expected<T, PeltaError>;

} // namespace pelta
