// The one error value of the configuration language: lexer, token stream, parser and record
// filling all fail with a RuxError whose message is shown exactly as written.
#pragma once

#include <expected>
#include <string>

#include "support/position.h"
#include "support/try.h"

namespace rux {

struct RuxError {
    std::string message;
    // Where in the text given to the library the error was found; unknown when line is 0.
    support::TextPosition position{};
};

template <typename T>
using Result = std::expected<T, RuxError>;

// Shorthand for the failing branch: `return fail("...");`.
[[nodiscard]] inline std::unexpected<RuxError> fail(std::string message)
{
    return std::unexpected(RuxError{std::move(message)});
}

}  // namespace rux
