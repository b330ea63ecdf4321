// The lexer's compact form for the library's own use: each token as a span of the text, so a
// large file does not pay for a copy of every string and a position pair per token. The text must
// outlive the spans.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "rux/error.h"
#include "rux/lexer.h"

namespace rux::detail {

// Sixteen bytes a token: no text that fits in memory is 2^56 bytes long, so the kind shares the
// size's word.
struct Span {
    constexpr Span(std::size_t at, std::size_t bytes, TokenType type) : begin(at), size(bytes), kind(type) { }

    std::size_t begin;        // byte offset of the token's first character
    std::size_t size : 56;    // bytes of the token, a string's quotes included
    TokenType kind : 8;
};
static_assert(sizeof(Span) == 16);

[[nodiscard]] constexpr bool has_text(TokenType kind)
{
    return kind == TokenType::Boolean || kind == TokenType::Integer || kind == TokenType::UserString
        || kind == TokenType::FloatingPoint;
}

// The text a token carries: a string's characters between its quotes, a word's or a number's
// characters, and nothing for the other kinds.
[[nodiscard]] constexpr std::string_view token_text(std::string_view source, Span const& span)
{
    if (span.kind == TokenType::UserString)
        return source.substr(span.begin + 1, span.size - 2);
    if (has_text(span.kind))
        return source.substr(span.begin, span.size);
    return {};
}

// lex with the same checks and messages, into spans.
[[nodiscard]] Result<std::vector<Span>> lex_spans(std::string_view text);

} // namespace rux::detail
