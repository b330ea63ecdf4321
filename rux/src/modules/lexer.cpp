#include "rux/lexer.h"

#include <cstring>

#include "modules/lexer_internal.h"
#include "support/utf8.h"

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
template <typename Sink>
class Lexer {
public:
    Lexer(std::string_view text, Sink& sink) : m_text(text), m_sink(sink) {}

    Result<void> run()
    {
        while (m_index < m_text.size()) {
            char const c = m_text[m_index];
            switch (c) {
            case ' ':
            case '\t': step(1); break;
            case '\n':
            case '\r':
                ++m_index;
                ++m_line;
                m_column = 0;
                break;
            case '|': symbol(TokenType::SectionMarker, 1); break;
            case '[': symbol(TokenType::OpenBracket, 1); break;
            case ']': symbol(TokenType::CloseBracket, 1); break;
            case ',': symbol(TokenType::Comma, 1); break;
            case '>':
                if (!follows("~<"))
                    return unexpected_at(m_index);
                symbol(TokenType::Assign, 3);
                break;
            case 't':
                if (!follows("rue"))
                    return unexpected_at(m_index);
                symbol(TokenType::Boolean, 4);
                break;
            case 'f':
                if (!follows("alse"))
                    return unexpected_at(m_index);
                symbol(TokenType::Boolean, 5);
                break;
            case '#': comment(); break;
            case '"': TRY_VOID(string()); break;
            default:
                if (!is_digit(c))
                    return unexpected_at(m_index);
                TRY_VOID(number());
                break;
            }
        }
        return {};
    }

private:
    Position here() const { return {m_line, m_column}; }

    // Moves over `length` ASCII bytes on the current line.
    void step(std::size_t length)
    {
        m_index += length;
        m_column += length;
    }

    bool follows(std::string_view rest) const { return m_text.substr(m_index + 1).starts_with(rest); }

    // A token of `length` ASCII characters at the cursor; its text is those characters.
    void symbol(TokenType kind, std::size_t length)
    {
        Position const start = here();
        std::size_t const begin = m_index;
        step(length);
        m_sink.emit(kind, begin, length, start, here());
    }

    void comment()
    {
        Position const start = here();
        std::size_t const begin = m_index;
        std::size_t end = m_text.find_first_of("\n\r", m_index);
        if (end == std::string_view::npos)
            end = m_text.size();
        if constexpr (Sink::positions)
            m_column += support::utf8::count_characters(m_text.substr(begin, end - begin));
        m_index = end;
        m_sink.emit(TokenType::UserComment, begin, end - begin, start, here());
    }

    Result<void> string()
    {
        Position const start = here();
        std::size_t const opening = m_index;
        std::size_t const begin = opening + 1;
        void const* quote = std::memchr(m_text.data() + begin, '"', m_text.size() - begin);
        // A string left open is placed at its opening quote.
        if (quote == nullptr)
            return std::unexpected(RuxError{"Unexpected end of token stream!", support::position_at(m_text, opening),
                                            RuxCode::UnclosedString});
        std::size_t const end = static_cast<std::size_t>(static_cast<char const*>(quote) - m_text.data());
        // Line breaks inside a string leave the line count alone.
        if constexpr (Sink::positions)
            m_column += support::utf8::count_characters(m_text.substr(begin, end - begin)) + 2;
        m_index = end + 1;
        m_string_open = opening;
        m_string_close = end;
        m_sink.emit(TokenType::UserString, opening, end + 1 - opening, start, here());
        return {};
    }

    Result<void> number()
    {
        std::size_t end = m_index;
        std::size_t dots = 0;
        while (end < m_text.size() && (is_digit(m_text[end]) || m_text[end] == '.')) {
            dots += m_text[end] == '.';
            ++end;
        }
        if (dots > 1)
            return unexpected_at(end);
        symbol(dots == 0 ? TokenType::Integer : TokenType::FloatingPoint, end - m_index);
        return {};
    }

    std::unexpected<RuxError> unexpected_at(std::size_t byte_index) const
    {
        std::size_t const index = support::utf8::count_characters(m_text.substr(0, byte_index));
        RuxError error{"Unexepected character at position \"" + std::to_string(index) + "\"!",
                       support::position_at(m_text, byte_index), RuxCode::UnexpectedCharacter};
        // A string that ran over a line break and closed on this line was most likely left open
        // where it began: that is the place to show.
        std::size_t const line_start = m_text.find_last_of("\n\r", byte_index == 0 ? 0 : byte_index - 1);
        if (m_string_close != npos && line_start != npos && m_string_close > line_start && m_string_open < line_start) {
            error.position = support::position_at(m_text, m_string_open);
            error.code = RuxCode::UnclosedString;
        }
        return std::unexpected(std::move(error));
    }

    static constexpr std::size_t npos = std::string_view::npos;

    std::string_view m_text;
    Sink& m_sink;
    std::size_t m_index = 0;
    std::size_t m_string_open = npos;  // the last string's quotes
    std::size_t m_string_close = npos;
    std::size_t m_line = 0;
    std::size_t m_column = 0;
};

// Tokens as the public interface has them, with owned text and positions.
struct TokenSink {
    static constexpr bool positions = true;

    void emit(TokenType kind, std::size_t begin, std::size_t size, Position start, Position end)
    {
        std::optional<std::string> text;
        if (detail::has_text(kind))
            text.emplace(detail::token_text(source, {begin, size, kind}));
        tokens.push_back({kind, std::move(text), start, end});
    }

    std::string_view source;
    std::vector<Token> tokens;
};

struct SpanSink {
    static constexpr bool positions = false;

    void emit(TokenType kind, std::size_t begin, std::size_t size, Position, Position)
    {
        tokens.push_back({begin, size, kind});
    }

    std::vector<detail::Span> tokens;
};

}  // namespace

namespace {

template <typename Sink>
Result<void> lex_into(std::string_view text, Sink& sink)
{
    if (text.empty())
        return std::unexpected(RuxError{"The supplied string cannot be empty.", {}, RuxCode::EmptyText});
    return Lexer<Sink>(text, sink).run();
}

}  // namespace

Result<std::vector<detail::Span>> detail::lex_spans(std::string_view text)
{
    SpanSink sink;
    // Short statements average about a token per five bytes; the list never grows much past that.
    sink.tokens.reserve(text.size() / 5 + 1);
    TRY_VOID(lex_into(text, sink));
    return std::move(sink.tokens);
}

Result<std::vector<Token>> lex(std::string_view text)
{
    TokenSink sink{text, {}};
    sink.tokens.reserve(text.size() / 8 + 1);
    TRY_VOID(lex_into(text, sink));
    return std::move(sink.tokens);
}

}  // namespace rux
