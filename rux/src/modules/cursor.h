// The one cursor over a token list, behind both the public TokenStream and from-text parsing. It
// holds every check and message of the token stream. Its tokens are either spans of a text (the
// text must outlive the cursor) or a list of tokens it owns; the checks do not depend on which.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/lexer_internal.h"
#include "rux/error.h"
#include "rux/lexer.h"
#include "support/position.h"

namespace rux::detail {

class Cursor {
public:
    // Both fail with "Token stream cannot be empty." for an empty list.
    [[nodiscard]] static Result<Cursor> over(std::string_view text, std::vector<Span> spans);
    [[nodiscard]] static Result<Cursor> over(std::vector<Token> tokens);

    // The kind at cursor + offset; fails past the end.
    [[nodiscard]] Result<TokenType> peek_kind(std::size_t offset) const
    {
        if (offset >= size() - m_index) [[unlikely]]
            return peeked_past_end();
        return kind(m_index + offset);
    }
    // Takes the token under the cursor when it has the given kind; otherwise fails and leaves
    // the cursor where it was.
    [[nodiscard]] Result<void> expect(TokenType expected)
    {
        if (at_end() || kind(m_index) != expected) [[unlikely]]
            return not_found(expected);
        ++m_index;
        return {};
    }
    // expect that hands over the token's text (empty when it has none). An owned token's text is
    // moved out; the token then lies behind the cursor, where nothing reads it again.
    [[nodiscard]] Result<std::string> take(TokenType kind);

    // The kind under the cursor, or nothing at the end.
    [[nodiscard]] std::optional<TokenType> current_kind() const
    {
        if (at_end())
            return std::nullopt;
        return kind(m_index);
    }
    // Moves the cursor one token on; does nothing at the end.
    void advance()
    {
        if (!at_end())
            ++m_index;
    }

    [[nodiscard]] std::size_t index() const { return m_index; }
    [[nodiscard]] std::size_t size() const { return m_owned ? m_tokens.size() : m_spans.size(); }
    [[nodiscard]] bool at_end() const { return m_index >= size(); }

    // Owned tokens only: the token at index.
    [[nodiscard]] Token const& token(std::size_t index) const { return m_tokens[index]; }

    // Where the token at index starts; an index at or past the end gives the end of the text. Spans
    // are placed in their text; owned tokens by their own line and column.
    [[nodiscard]] support::TextPosition position(std::size_t index) const;
    // A failure placed at the token at index.
    [[nodiscard]] std::unexpected<RuxError> fail_at(std::size_t index, std::string message) const;

private:
    Cursor() = default;

    [[nodiscard]] TokenType kind(std::size_t index) const
    {
        return m_owned ? m_tokens[index].kind : m_spans[index].kind();
    }
    // The failures, kept out of line with their messages.
    [[nodiscard]] std::unexpected<RuxError> peeked_past_end() const;
    [[nodiscard]] std::unexpected<RuxError> not_found(TokenType expected) const;

    bool m_owned = false;
    std::string_view m_text;
    std::vector<Span> m_spans;
    std::vector<Token> m_tokens;
    std::size_t m_index = 0;
};

}  // namespace rux::detail
