// Lexer of the pelta markup: body text becomes a flat list of tokens, one per special character
// or run of text. Tokens own their text, so the list may outlive the input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelta/error.h"

namespace pelta {

// The names are quoted in parser messages, so their spelling is fixed.
enum class MarkupTokenKind {
    NewLine,
    Squiggly,
    BoldText,
    OpenAngle,
    LinkMarker,
    CloseAngle,
    ItalicText,
    OpenSquare,
    UserString,
    ImageMarker,
    UserComment,
    CloseSquare,
    OpenBracket,
    CloseBracket,
    HeadingMarker,
};

// "NewLine", "Squiggly", ...
[[nodiscard]] std::string_view token_kind_name(MarkupTokenKind kind);

struct MarkupToken {
    MarkupTokenKind kind;
    std::optional<std::string> text;  // only for UserString and UserComment
    bool operator==(MarkupToken const&) const = default;
};

// Fails only on empty text. Bytes that are not valid UTF-8 count as ordinary text.
[[nodiscard]] Result<std::vector<MarkupToken>> tokenize(std::string_view text);

}  // namespace pelta
