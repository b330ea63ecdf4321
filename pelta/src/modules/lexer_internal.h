// The lexer as a template over what receives the tokens, so tokenize (owning tokens) and
// compile_markup (views into the body) cut the text in exactly the same places.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "pelta/lexer.h"

namespace pelta::detail {

// Bytes that end a text run. All special characters are ASCII and no byte of a multi-byte UTF-8
// character is, so scanning bytes finds the same boundaries as scanning code points. The tilde
// is missing on purpose: it is special only where a token begins.
inline constexpr std::array<bool, 256> run_stoppers = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\n\r#$%()*<>[]_"))
        table[c] = true;
    return table;
}();

// Calls emit(kind, text) for every token in order; text is empty for kinds that carry none.
template <typename Emit>
void lex(std::string_view text, Emit&& emit)
{
    using K = MarkupTokenKind;
    std::size_t const size = text.size();
    std::size_t cursor = 0;
    while (cursor < size) {
        switch (text[cursor]) {
        case '#': {
            // The comment runs up to the line feed, so a "\r" before it stays in the comment.
            std::size_t end = text.find('\n', cursor);
            if (end == std::string_view::npos)
                end = size;
            emit(K::UserComment, text.substr(cursor, end - cursor));
            cursor = end;
            break;
        }
        case '$': emit(K::ImageMarker, {}); ++cursor; break;
        case '%': emit(K::LinkMarker, {}); ++cursor; break;
        case '(': emit(K::OpenBracket, {}); ++cursor; break;
        case ')': emit(K::CloseBracket, {}); ++cursor; break;
        case '*': emit(K::ItalicText, {}); ++cursor; break;
        case '>': emit(K::CloseAngle, {}); ++cursor; break;
        case '[': emit(K::OpenSquare, {}); ++cursor; break;
        case ']': emit(K::CloseSquare, {}); ++cursor; break;
        case '_': emit(K::BoldText, {}); ++cursor; break;
        case '~': emit(K::Squiggly, {}); ++cursor; break;
        case '<':
            if (cursor + 1 < size && text[cursor + 1] == '3') {
                emit(K::HeadingMarker, {});
                cursor += 2;
            } else {
                emit(K::OpenAngle, {});
                ++cursor;
            }
            break;
        case '\n': emit(K::NewLine, {}); ++cursor; break;
        case '\r':
            emit(K::NewLine, {});
            cursor += (cursor + 1 < size && text[cursor + 1] == '\n') ? 2 : 1;
            break;
        default: {
            std::size_t end = cursor + 1;
            while (end < size && !run_stoppers[static_cast<unsigned char>(text[end])])
                ++end;
            emit(K::UserString, text.substr(cursor, end - cursor));
            cursor = end;
            break;
        }
        }
    }
}

} // namespace pelta::detail
