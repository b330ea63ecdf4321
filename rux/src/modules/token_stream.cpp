/*
 * Forwards a public token stream's calls to a heap-held detail::Cursor, which keeps the tokens and
 * the place reached. The parser works on that same cursor, so parsing a statement moves the stream
 * on.
 */
#include "rux/token_stream.h"

#include "modules/cursor.h"

namespace rux {

TokenStream::TokenStream(std::unique_ptr<detail::Cursor> cursor) : m_cursor(std::move(cursor)) {}
// The cursor goes with the move, so a moved-from stream holds none and can only be assigned to or
// destroyed.
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream& TokenStream::operator=(TokenStream&&) noexcept = default;
TokenStream::~TokenStream() = default;

Result<TokenStream> TokenStream::create(std::vector<Token> tokens)
{
    detail::Cursor cursor = TRY(detail::Cursor::over(std::move(tokens)));
    return TokenStream(std::make_unique<detail::Cursor>(std::move(cursor)));
}

Result<Token> TokenStream::peek(std::size_t offset) const
{
    TRY_VOID(m_cursor->peek_kind(offset));
    return m_cursor->token(m_cursor->index() + offset);
}

Result<TokenType> TokenStream::peek_kind(std::size_t offset) const { return m_cursor->peek_kind(offset); }

Result<Token> TokenStream::expect(TokenType kind)
{
    // Kept before expect steps past the token, which is then read back by index.
    std::size_t const at = m_cursor->index();
    TRY_VOID(m_cursor->expect(kind));
    return m_cursor->token(at);
}

Result<std::string> TokenStream::take(TokenType kind) { return m_cursor->take(kind); }

std::optional<TokenType> TokenStream::current_kind() const { return m_cursor->current_kind(); }

void TokenStream::advance() { m_cursor->advance(); }

std::size_t TokenStream::cursor() const { return m_cursor->index(); }
std::size_t TokenStream::size() const { return m_cursor->size(); }
bool TokenStream::at_end() const { return m_cursor->at_end(); }

}  // namespace rux
