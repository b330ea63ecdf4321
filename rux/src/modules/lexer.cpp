#include "rux/lexer.h"

#include <cstring>

#include "modules/utf8_internal.h"

namespace rux {

std::string_view token_type_name(TokenType kind)
{
    switch (kind) {
    case TokenType::Comma: return "Comma";
    case TokenType::Assign: return "Assign";
    case TokenType::Boolean: return "Boolean";
    case TokenType::Integer: return "Integer";
    case TokenType::UserString: return "UserString";
    case TokenType::UserComment: return "UserComment";
    case TokenType::OpenBracket: return "OpenBracket";
    case TokenType::CloseBracket: return "CloseBracket";
    case TokenType::SectionMarker: return "SectionMarker";
    case TokenType::FloatingPoint: return "FloatingPoint";
    }
    return "Unknown";
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every character the lexer acts on is ASCII, and an ASCII byte is always a character of its
// own, so the walk goes byte by byte. Character counts are only needed for columns and for the
// index in an error, and are worked out from the bytes when needed.
class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) { }

    Result<std::vector<Token>> run()
    {
        std::vector<Token> tokens;
        // A statement is a handful of tokens spread over a dozen or more bytes.
        tokens.reserve(m_text.size() / 6 + 1);
        while (m_index < m_text.size()) {
            char const c = m_text[m_index];
            switch (c) {
            case ' ':
            case '\t':
                step(1);
                break;
            case '\n':
            case '\r':
                ++m_index;
                ++m_line;
                m_column = 0;
                break;
            case '|': tokens.push_back(symbol(TokenType::SectionMarker, 1)); break;
            case '[': tokens.push_back(symbol(TokenType::OpenBracket, 1)); break;
            case ']': tokens.push_back(symbol(TokenType::CloseBracket, 1)); break;
            case ',': tokens.push_back(symbol(TokenType::Comma, 1)); break;
            case '>':
                if (!follows("~<"))
                    return unexpected_at(m_index);
                tokens.push_back(symbol(TokenType::Assign, 3));
                break;
            case 't':
                if (!follows("rue"))
                    return unexpected_at(m_index);
                tokens.push_back(word(TokenType::Boolean, 4));
                break;
            case 'f':
                if (!follows("alse"))
                    return unexpected_at(m_index);
                tokens.push_back(word(TokenType::Boolean, 5));
                break;
            case '#': tokens.push_back(comment()); break;
            case '"': {
                auto token = TRY(string());
                tokens.push_back(std::move(token));
                break;
            }
            default:
                if (!is_digit(c))
                    return unexpected_at(m_index);
                auto token = TRY(number());
                tokens.push_back(std::move(token));
                break;
            }
        }
        return tokens;
    }

private:
    Position here() const { return { m_line, m_column }; }

    // Moves over `length` ASCII bytes on the current line.
    void step(std::size_t length)
    {
        m_index += length;
        m_column += length;
    }

    bool follows(std::string_view rest) const
    {
        return m_text.substr(m_index + 1).starts_with(rest);
    }

    Token symbol(TokenType kind, std::size_t length)
    {
        Position const start = here();
        step(length);
        return { kind, std::nullopt, start, here() };
    }

    Token word(TokenType kind, std::size_t length)
    {
        Position const start = here();
        std::string text(m_text.substr(m_index, length));
        step(length);
        return { kind, std::move(text), start, here() };
    }

    Token comment()
    {
        Position const start = here();
        std::size_t end = m_text.find_first_of("\n\r", m_index);
        if (end == std::string_view::npos)
            end = m_text.size();
        m_column += detail::count_characters(m_text, m_index, end);
        m_index = end;
        return { TokenType::UserComment, std::nullopt, start, here() };
    }

    Result<Token> string()
    {
        Position const start = here();
        std::size_t const begin = m_index + 1;
        void const* quote = std::memchr(m_text.data() + begin, '"', m_text.size() - begin);
        if (quote == nullptr)
            return fail("Unexpected end of token stream!");
        std::size_t const end = static_cast<char const*>(quote) - m_text.data();
        // Line breaks inside a string leave the line count alone.
        m_column += detail::count_characters(m_text, begin, end) + 2;
        m_index = end + 1;
        return Token { TokenType::UserString, std::string(m_text.substr(begin, end - begin)), start, here() };
    }

    Result<Token> number()
    {
        std::size_t end = m_index;
        std::size_t dots = 0;
        while (end < m_text.size() && (is_digit(m_text[end]) || m_text[end] == '.')) {
            dots += m_text[end] == '.';
            ++end;
        }
        if (dots > 1)
            return unexpected_at(end);
        return word(dots == 0 ? TokenType::Integer : TokenType::FloatingPoint, end - m_index);
    }

    std::unexpected<RuxError> unexpected_at(std::size_t byte_index) const
    {
        std::size_t const index = detail::count_characters(m_text, 0, byte_index);
        return fail("Unexepected character at position \"" + std::to_string(index) + "\"!");
    }

    std::string_view m_text;
    std::size_t m_index = 0;
    std::size_t m_line = 0;
    std::size_t m_column = 0;
};

} // namespace

Result<std::vector<Token>> lex(std::string_view text)
{
    if (text.empty())
        return fail("The supplied string cannot be empty.");
    return Lexer(text).run();
}

} // namespace rux
