// compile_markup: the parser driven straight into the HTML writer, without a token list or a
// tree. It has a file of its own so that the tree renderer's code does not weigh on how the
// compiler inlines this, the hot path of every build.
#include <cstddef>

#include "html_internal.h"
#include "lexer_internal.h"
#include "parser_internal.h"
#include "pelta/html.h"

namespace pelta {

namespace {

// Tokens lexed from the body as the parser reaches them, so memory does not grow with the
// number of tokens. The parser looks at most five tokens past its cursor and never back, so a
// window of eight is enough.
class LazyTokens {
public:
    explicit LazyTokens(std::string_view body) : m_body(body) {}

    bool has(std::size_t index)
    {
        while (m_lexed <= index && m_position < m_body.size()) {
            m_starts[m_lexed % window] = m_position;
            m_window[m_lexed++ % window] = detail::lex_one(m_body, m_position);
        }
        return index < m_lexed;
    }
    MarkupTokenKind kind(std::size_t index) const { return m_window[index % window].kind; }
    std::string_view text(std::size_t index) const { return m_window[index % window].text; }
    // Only asked for on failure, so counting lines from the start costs nothing on the way.
    support::TextPosition position(std::size_t index) const
    {
        return support::position_at(m_body, index < m_lexed ? m_starts[index % window] : m_body.size());
    }

private:
    static constexpr std::size_t window = 8;
    std::string_view m_body;
    std::size_t m_position = 0;
    std::size_t m_lexed = 0;
    detail::LexedToken m_window[window]{};
    std::size_t m_starts[window]{};
};

}  // namespace

Result<std::string> compile_markup(std::string_view body)
{
    if (body.empty())
        return std::unexpected(PeltaError{"The supplied string cannot be empty."});
    // A site compiles thousands of bodies in a row: the output buffer keeps its room between
    // calls, and the result is an exact-size copy, so nothing long-lived carries slack and the
    // heap does not fragment.
    thread_local std::string out;
    out.clear();
    out.reserve(body.size() + body.size() / 2 + 64);
    struct Release {
        // Room kept for one huge body would be wasted on every later one.
        ~Release()
        {
            constexpr std::size_t keep = std::size_t{1} << 20;
            if (out.capacity() > keep)
                std::string().swap(out);
        }
    } release;
    detail::HtmlWriter writer(out);
    LazyTokens source(body);
    detail::Parser parser(source, writer);
    std::size_t const statements = TRY(parser.parse_document());
    if (statements == 0)
        return std::unexpected(detail::no_statements());
    return std::string{out};
}

}  // namespace pelta
