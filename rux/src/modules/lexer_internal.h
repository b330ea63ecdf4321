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
// size's word. The word is packed by hand, not as bit-fields, so a new span is written whole and
// never read first.
class Span {
public:
    constexpr Span(std::size_t begin, std::size_t size, TokenType kind)
        : m_begin(begin), m_size_and_kind(size << 8 | static_cast<std::size_t>(kind))
    {}

    // The byte offset of the token's first character.
    [[nodiscard]] constexpr std::size_t begin() const { return m_begin; }
    // Bytes of the token, a string's quotes included.
    [[nodiscard]] constexpr std::size_t size() const { return m_size_and_kind >> 8; }
    [[nodiscard]] constexpr TokenType kind() const { return static_cast<TokenType>(m_size_and_kind & 0xFF); }

private:
    std::size_t m_begin;
    std::size_t m_size_and_kind;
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
    if (span.kind() == TokenType::UserString)
        return source.substr(span.begin() + 1, span.size() - 2);
    if (has_text(span.kind()))
        return source.substr(span.begin(), span.size());
    return {};
}

// lex with the same checks and messages, into spans.
[[nodiscard]] Result<std::vector<Span>> lex_spans(std::string_view text);

}  // namespace rux::detail
