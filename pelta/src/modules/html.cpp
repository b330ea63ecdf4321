#include "pelta/html.h"

#include <cstddef>
#include <variant>

#include "html_internal.h"
#include "lexer_internal.h"
#include "parser_internal.h"

namespace pelta {

namespace {

using detail::Frame;

// Writes a list of inline elements, walking nested spans with a heap stack.
void write_elements(detail::HtmlWriter& writer, std::vector<InlineElement> const& elements)
{
    struct Open {
        InlineElement const* next;
        InlineElement const* end;
        Frame frame;  // closed when the range is used up; the bottom range closes nothing
        bool closes;
    };
    std::vector<Open> stack;
    stack.push_back(Open{elements.data(), elements.data() + elements.size(), Frame::Paragraph, false});
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == top.end) {
            if (top.closes)
                writer.close(top.frame);
            stack.pop_back();
            continue;
        }
        InlineElement const& element = *top.next++;
        auto descend = [&](Frame frame, std::vector<InlineElement> const& children) {
            writer.open(frame);
            stack.push_back(Open{children.data(), children.data() + children.size(), frame, true});
        };
        // `top` may dangle once descend has pushed, so nothing below touches it.
        std::visit(
            [&](auto const& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, Text>)
                    writer.text(node.text);
                else if constexpr (std::is_same_v<T, Code>)
                    writer.code(node.text);
                else if constexpr (std::is_same_v<T, Image>)
                    writer.image(node.alt, node.url);
                else if constexpr (std::is_same_v<T, Link>)
                    writer.link(node.alt, node.text, node.url);
                else if constexpr (std::is_same_v<T, ListItem>)
                    descend(Frame::ListItem, node.children);
                else if constexpr (std::is_same_v<T, Bold>)
                    descend(Frame::Bold, node.children);
                else
                    descend(Frame::Italic, node.children);
            },
            element.node);
    }
}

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

PeltaError no_statements() { return PeltaError{"Statement vector cannot be empty."}; }

}  // namespace

Result<std::string> render_html(std::vector<Statement> const& statements)
{
    if (statements.empty())
        return std::unexpected(no_statements());
    std::string out;
    detail::HtmlWriter writer(out);
    for (Statement const& statement : statements) {
        std::visit(
            [&](auto const& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, Paragraph>) {
                    writer.open(Frame::Paragraph);
                    write_elements(writer, node.elements);
                    writer.close(Frame::Paragraph);
                } else if constexpr (std::is_same_v<T, Heading>) {
                    writer.open_heading(node.level);
                    write_elements(writer, node.elements);
                    writer.close(Frame::Heading);
                } else if constexpr (std::is_same_v<T, List>) {
                    writer.open_list();
                    write_elements(writer, node.items);
                    writer.close_list();
                } else if constexpr (std::is_same_v<T, Quote>) {
                    writer.open_quote();
                    for (Paragraph const& paragraph : node.paragraphs) {
                        writer.open(Frame::QuoteLine);
                        write_elements(writer, paragraph.elements);
                        writer.close(Frame::QuoteLine);
                    }
                    writer.close_quote();
                } else if constexpr (std::is_same_v<T, CodeBlock>) {
                    writer.open_code_block(node.language);
                    writer.code_text(node.text);
                    writer.close_code_block();
                }
            },
            statement.node);
    }
    return out;
}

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
        return std::unexpected(no_statements());
    return std::string{out};
}

}  // namespace pelta
