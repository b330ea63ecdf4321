// A cursor over the lexer's tokens with look-ahead at any distance. The stream owns its tokens
// and hands out copies (peek, expect) or the text itself (take); the cursor only moves forward.
// Failures are placed at the token concerned, by the tokens' own line and column.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rux/error.h"
#include "rux/lexer.h"

namespace rux {

class Node;
class TokenStream;

namespace detail {
class Cursor;
}

[[nodiscard]] Result<std::vector<Node>> parse(TokenStream& stream);
[[nodiscard]] Result<Node> parse_statement(TokenStream& stream);

class TokenStream {
public:
    // Fails with "Token stream cannot be empty." for an empty list.
    [[nodiscard]] static Result<TokenStream> create(std::vector<Token> tokens);

    TokenStream(TokenStream&&) noexcept;
    TokenStream& operator=(TokenStream&&) noexcept;
    ~TokenStream();

    // A copy of the token at cursor + offset; fails past the end.
    [[nodiscard]] Result<Token> peek(std::size_t offset) const;
    // peek without the copy: only the kind of the token at cursor + offset, same failure.
    [[nodiscard]] Result<TokenType> peek_kind(std::size_t offset) const;

    // Takes the token under the cursor when it has the given kind; otherwise fails and leaves
    // the cursor where it was.
    [[nodiscard]] Result<Token> expect(TokenType kind);
    // expect that hands over the token's text (empty when it has none) instead of a copy of
    // the token. The token then lies behind the cursor, where nothing reads it again.
    [[nodiscard]] Result<std::string> take(TokenType kind);

    // The kind under the cursor, or nothing at the end.
    [[nodiscard]] std::optional<TokenType> current_kind() const;
    // Moves the cursor one token on; does nothing at the end.
    void advance();

    [[nodiscard]] std::size_t cursor() const;
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool at_end() const;

private:
    explicit TokenStream(std::unique_ptr<detail::Cursor> cursor);

    // The parser walks the same cursor.
    friend Result<std::vector<Node>> parse(TokenStream& stream);
    friend Result<Node> parse_statement(TokenStream& stream);

    std::unique_ptr<detail::Cursor> m_cursor;
};

}  // namespace rux
