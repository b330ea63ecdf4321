// The lexer's compact form for the library's own use: tokens as spans of the text, and a cursor
// over them with the same checks and messages as TokenStream. from_str lexes into this form so
// a large file does not pay for a copy of every string and a position pair per token; the text
// must outlive the tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rux/error.h"
#include "rux/lexer.h"

namespace rux::detail {

// Sixteen bytes a token; the length field limits this form to texts below 4 GiB, and longer
// texts take the public path instead.
struct RawToken {
    std::size_t begin;      // byte offset of the token's text
    std::uint32_t length;   // bytes of text; 0 for kinds without text
    TokenType kind;
};

inline constexpr std::size_t raw_text_limit = 0xFFFF'FFFF;

[[nodiscard]] constexpr bool has_text(TokenType kind)
{
    return kind == TokenType::Boolean || kind == TokenType::Integer || kind == TokenType::UserString
        || kind == TokenType::FloatingPoint;
}

// lex with the same checks and messages, into spans.
[[nodiscard]] Result<std::vector<RawToken>> lex_raw(std::string_view text);

[[nodiscard]] inline std::unexpected<RuxError> expected_kind(TokenType kind)
{
    return fail("Expected token of type \"" + std::string(token_type_name(kind)) + "\"!");
}

class RawStream {
public:
    RawStream(std::string_view text, std::vector<RawToken> tokens) : m_text(text), m_tokens(std::move(tokens)) { }

    [[nodiscard]] Result<TokenType> peek_kind(std::size_t offset) const
    {
        if (offset >= m_tokens.size() - m_cursor)
            return fail("Unexpected end of token stream:");
        return m_tokens[m_cursor + offset].kind;
    }

    [[nodiscard]] Result<void> expect(TokenType kind)
    {
        if (at_end())
            return fail("Unexpected end of token stream.");
        if (m_tokens[m_cursor].kind != kind)
            return expected_kind(kind);
        ++m_cursor;
        return {};
    }

    [[nodiscard]] Result<std::string> take(TokenType kind)
    {
        if (at_end())
            return fail("Unexpected end of token stream.");
        RawToken const& token = m_tokens[m_cursor];
        if (token.kind != kind)
            return expected_kind(kind);
        ++m_cursor;
        return std::string(m_text.substr(token.begin, token.length));
    }

    [[nodiscard]] std::optional<TokenType> current_kind() const
    {
        if (at_end())
            return std::nullopt;
        return m_tokens[m_cursor].kind;
    }

    void advance()
    {
        if (!at_end())
            ++m_cursor;
    }

    [[nodiscard]] bool at_end() const { return m_cursor >= m_tokens.size(); }

private:
    std::string_view m_text;
    std::vector<RawToken> m_tokens;
    std::size_t m_cursor = 0;
};

} // namespace rux::detail
