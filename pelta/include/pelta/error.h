// The markup library's one error value. Every stage (lexer, parser, renderer, content split) fails
// with it; the message is a fixed text shown to the user as it stands.
#pragma once

#include <expected>
#include <string>

#include "support/position.h"

namespace pelta {

// The cases a tool may want to tell apart without reading the message.
enum class PeltaCode : unsigned char {
    Other,
    MarkupCharacter,  // the markup stopped on a character that cannot stand there in page text
    BlankFile,  // no front matter at all
    ThirdPiece,  // a second separator opened a third piece
};

struct PeltaError {
    std::string message;
    // Where in the text given to the library the error was found; unknown when line is 0.
    support::TextPosition position{};
    PeltaCode code = PeltaCode::Other;
    // Where the character at fault stands, when that is not where the parse stopped (the marker
    // of a span still open where its line ends); unknown otherwise.
    support::TextPosition cause{};
};

template <typename T>
using Result = std::expected<T, PeltaError>;

}  // namespace pelta
