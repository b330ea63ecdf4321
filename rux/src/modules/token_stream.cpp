#include "rux/token_stream.h"

namespace rux {

TokenStream::TokenStream(std::vector<Token> tokens) : m_tokens(std::move(tokens)) { }

Result<TokenStream> TokenStream::create(std::vector<Token> tokens)
{
    if (tokens.empty())
        return fail("Token stream cannot be empty.");
    return TokenStream(std::move(tokens));
}

// The message really ends in ':' here; the other end-of-stream messages end in '.' and '!'.
Result<Token> TokenStream::peek(std::size_t offset) const
{
    if (offset >= m_tokens.size() - m_cursor || at_end())
        return fail("Unexpected end of token stream:");
    return m_tokens[m_cursor + offset];
}

Result<TokenType> TokenStream::peek_kind(std::size_t offset) const
{
    if (offset >= m_tokens.size() - m_cursor || at_end())
        return fail("Unexpected end of token stream:");
    return m_tokens[m_cursor + offset].kind;
}

Result<Token*> TokenStream::expect_at_cursor(TokenType kind)
{
    if (at_end())
        return fail("Unexpected end of token stream.");
    Token& token = m_tokens[m_cursor];
    if (token.kind != kind)
        return fail("Expected token of type \"" + std::string(token_type_name(kind)) + "\"!");
    ++m_cursor;
    return &token;
}

Result<Token> TokenStream::expect(TokenType kind)
{
    Token* token = TRY(expect_at_cursor(kind));
    return *token;
}

Result<std::string> TokenStream::take(TokenType kind)
{
    Token* token = TRY(expect_at_cursor(kind));
    if (!token->text)
        return std::string();
    return std::move(*token->text);
}

std::optional<TokenType> TokenStream::current_kind() const
{
    if (at_end())
        return std::nullopt;
    return m_tokens[m_cursor].kind;
}

void TokenStream::advance()
{
    if (!at_end())
        ++m_cursor;
}

} // namespace rux
