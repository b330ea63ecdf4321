// The one error value of the configuration language: lexer, token stream, parser and record
// filling all fail with a RuxError whose message is shown exactly as written.
#pragma once

#include <expected>
#include <string>

#include "support/position.h"
#include "support/try.h"

namespace rux {

// The cases a tool may want to tell apart without reading the message.
enum class RuxCode : unsigned char {
    Other,
    UnexpectedCharacter,  // a character that starts no token
    UnclosedString,  // a '"' with no closing one, or closed only on a later line that then fails
    EmptyValue,  // a statement or list with nothing in it
    MissingField,  // a required field no statement gave; subject is its name
    EmptyText,  // nothing to read at all
};

struct RuxError {
    std::string message;
    // Where in the text given to the library the error was found; unknown when line is 0.
    support::TextPosition position{};
    RuxCode code = RuxCode::Other;
    std::string subject{};  // what the code is about (the missing field's name)
};

template <typename T>
using Result = std::expected<T, RuxError>;

// Shorthand for the failing branch: `return fail("...");`.
[[nodiscard]] inline std::unexpected<RuxError> fail(std::string message)
{
    return std::unexpected(RuxError{std::move(message)});
}

}  // namespace rux
