/*
 * Builds the token cursor over borrowed text spans or over owned tokens, hands out token text and
 * words the failures. Both builders go through one emptiness check, so a cursor they return holds
 * at least one token. Later failures go through fail_at, which asks position for the line and
 * column of the token concerned.
 */
#include "modules/cursor.h"

namespace rux::detail {

namespace {

Result<Cursor> unless_empty(Cursor cursor)
{
    if (cursor.size() == 0)
        return fail("Token stream cannot be empty.");
    return cursor;
}

}  // namespace

Result<Cursor> Cursor::over(std::string_view text, std::vector<Span> spans)
{
    Cursor cursor;
    cursor.m_text = text;
    cursor.m_spans = std::move(spans);
    return unless_empty(std::move(cursor));
}

Result<Cursor> Cursor::over(std::vector<Token> tokens)
{
    Cursor cursor;
    cursor.m_owned = true;
    cursor.m_tokens = std::move(tokens);
    return unless_empty(std::move(cursor));
}

// The message really ends in ':' here; the other end-of-stream messages end in '.' and '!'.
std::unexpected<RuxError> Cursor::peeked_past_end() const { return fail_at(size(), "Unexpected end of token stream:"); }

std::unexpected<RuxError> Cursor::not_found(TokenType expected) const
{
    if (at_end())
        return fail_at(m_index, "Unexpected end of token stream.");
    return fail_at(m_index, "Expected token of type \"" + std::string(token_type_name(expected)) + "\"!");
}

Result<std::string> Cursor::take(TokenType expected)
{
    TRY_VOID(expect(expected));
    // expect has already moved the cursor on, so the token just taken lies one behind it.
    std::size_t const at = m_index - 1;
    if (!m_owned)
        return std::string(token_text(m_text, m_spans[at]));
    std::optional<std::string>& text = m_tokens[at].text;
    return text ? std::move(*text) : std::string();
}

support::TextPosition Cursor::position(std::size_t index) const
{
    if (!m_owned)
        return support::position_at(m_text, index < m_spans.size() ? m_spans[index].begin() : m_text.size());
    if (m_tokens.empty())
        return {};
    Position const place = index < m_tokens.size() ? m_tokens[index].start : m_tokens.back().end;
    return {place.line + 1, place.column + 1};
}

std::unexpected<RuxError> Cursor::fail_at(std::size_t index, std::string message) const
{
    return std::unexpected(RuxError{std::move(message), position(index)});
}

}  // namespace rux::detail
