// Turns configuration text into tokens. The lexer only classifies characters; statements are the
// parser's business. Tokens own their text, so the token list may outlive the input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rux/error.h"

namespace rux {

enum class TokenType {
    Comma,
    Assign,
    Boolean,
    Integer,
    UserString,
    UserComment,
    OpenBracket,
    CloseBracket,
    SectionMarker,
    FloatingPoint,
};

// The kind's name as it appears in messages ("Comma", "Assign", ...).
[[nodiscard]] std::string_view token_type_name(TokenType kind);

// Line and column, both from 0. Lines advance at every line feed and carriage return outside
// strings; columns count characters since the last line break. End positions are exclusive.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
};

struct Token {
    TokenType kind;
    // Present for Boolean, Integer, UserString and FloatingPoint; absent otherwise.
    std::optional<std::string> text;
    Position start;
    Position end;
};

// Lexes a whole document. Character indices in messages count Unicode scalar values; a byte
// that does not start a valid UTF-8 sequence counts as one character. A failure is placed at the
// offending character, an unclosed string at its opening quote.
[[nodiscard]] Result<std::vector<Token>> lex(std::string_view text);

}  // namespace rux
