/*
 * Turns a whole text into a token list that owns its strings, and gives each token kind a
 * printable name. The cutting is done by detail::lex, which hands every piece to a callback as a
 * view into the text; the callback turns it into a MarkupToken.
 */
#include "pelta/lexer.h"

#include "lexer_internal.h"

namespace pelta {

std::string_view token_kind_name(MarkupTokenKind kind)
{
    switch (kind) {
    case MarkupTokenKind::NewLine: return "NewLine";
    case MarkupTokenKind::Squiggly: return "Squiggly";
    case MarkupTokenKind::BoldText: return "BoldText";
    case MarkupTokenKind::OpenAngle: return "OpenAngle";
    case MarkupTokenKind::LinkMarker: return "LinkMarker";
    case MarkupTokenKind::CloseAngle: return "CloseAngle";
    case MarkupTokenKind::ItalicText: return "ItalicText";
    case MarkupTokenKind::OpenSquare: return "OpenSquare";
    case MarkupTokenKind::UserString: return "UserString";
    case MarkupTokenKind::ImageMarker: return "ImageMarker";
    case MarkupTokenKind::UserComment: return "UserComment";
    case MarkupTokenKind::CloseSquare: return "CloseSquare";
    case MarkupTokenKind::OpenBracket: return "OpenBracket";
    case MarkupTokenKind::CloseBracket: return "CloseBracket";
    case MarkupTokenKind::HeadingMarker: return "HeadingMarker";
    }
    return "Unknown";  // only for a value outside the enumeration
}

Result<std::vector<MarkupToken>> tokenize(std::string_view text)
{
    // An empty text would make detail::lex emit nothing, so a list that is returned holds at least
    // one token.
    if (text.empty())
        return std::unexpected(PeltaError{"The supplied string cannot be empty."});
    std::vector<MarkupToken> tokens;
    detail::lex(text, [&](MarkupTokenKind kind, std::string_view piece) {
        // For "*hi*" the list is ItalicText, UserString with "hi", ItalicText. The copy lets
        // tokens outlive the text.
        if (kind == MarkupTokenKind::UserString || kind == MarkupTokenKind::UserComment)
            tokens.push_back(MarkupToken{kind, std::string(piece)});
        else
            tokens.push_back(MarkupToken{kind, std::nullopt});
    });
    return tokens;
}

}  // namespace pelta
