#include "modules/cursor.h"

namespace rux::detail {

namespace {

Result<Cursor> unless_empty(Cursor cursor)
{
    if (cursor.size() == 0)
        return fail("Token stream cannot be empty.");
    return cursor;
}

} // namespace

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
Result<TokenType> Cursor::peek_kind(std::size_t offset) const
{
    if (offset >= size() - m_index)
        return fail_at(size(), "Unexpected end of token stream:");
    return kind(m_index + offset);
}

Result<void> Cursor::check(TokenType expected) const
{
    if (at_end())
        return fail_at(m_index, "Unexpected end of token stream.");
    if (kind(m_index) != expected)
        return fail_at(m_index, "Expected token of type \"" + std::string(token_type_name(expected)) + "\"!");
    return {};
}

Result<void> Cursor::expect(TokenType expected)
{
    TRY_VOID(check(expected));
    ++m_index;
    return {};
}

Result<std::string> Cursor::take(TokenType expected)
{
    TRY_VOID(check(expected));
    std::size_t const at = m_index++;
    if (!m_owned)
        return std::string(token_text(m_text, m_spans[at]));
    std::optional<std::string>& text = m_tokens[at].text;
    return text ? std::move(*text) : std::string();
}

std::optional<TokenType> Cursor::current_kind() const
{
    if (at_end())
        return std::nullopt;
    return kind(m_index);
}

void Cursor::advance()
{
    if (!at_end())
        ++m_index;
}

support::TextPosition Cursor::position(std::size_t index) const
{
    if (!m_owned)
        return support::position_at(m_text, index < m_spans.size() ? m_spans[index].begin : m_text.size());
    if (m_tokens.empty())
        return {};
    Position const place = index < m_tokens.size() ? m_tokens[index].start : m_tokens.back().end;
    return { place.line + 1, place.column + 1 };
}

std::unexpected<RuxError> Cursor::fail_at(std::size_t index, std::string message) const
{
    return std::unexpected(RuxError { std::move(message), position(index) });
}

} // namespace rux::detail
