/*
 * Renders a parsed statement tree into one HTML string. render_html writes the outer tags of each
 * statement and hands its inline elements to write_elements, which walks nested spans without
 * recursion. Both write through one HtmlWriter, which appends to the output string and remembers
 * the heading level between the opening and closing tag.
 */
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
    // A range of siblings still to be written. The pointers reach into the caller's tree, so the
    // tree must not change during the walk.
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
        // The closing tag is due once all children are written, and the frame is read before the
        // pop destroys it. Bold holding "a" and an Italic "b" gives <strong>a<i>b</i></strong>.
        if (top.next == top.end) {
            if (top.closes)
                writer.close(top.frame);
            stack.pop_back();
            continue;
        }
        // Advances before the visit, so that the parent resumes at the next sibling once the
        // children pushed by descend are done.
        InlineElement const& element = *top.next++;
        auto descend = [&](Frame frame, std::vector<InlineElement> const& children) {
            writer.open(frame);
            stack.push_back(Open{children.data(), children.data() + children.size(), frame, true});
        };
        // `top` may dangle once descend has pushed, so nothing below touches it.
        std::visit(
            [&](auto const& node) {
                using T = std::decay_t<decltype(node)>;
                // The final else takes Italic. A new node type with children would land there too
                // and be written as italic, so give it a branch of its own.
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

}  // namespace

Result<std::string> render_html(std::vector<Statement> const& statements)
{
    // Only an empty vector fails. Statements that are all comments succeed and give an empty
    // string.
    if (statements.empty())
        return std::unexpected(detail::no_statements());
    std::string out;
    detail::HtmlWriter writer(out);
    for (Statement const& statement : statements) {
        std::visit(
            [&](auto const& node) {
                using T = std::decay_t<decltype(node)>;
                // A Comment matches none of these branches and writes nothing.
                if constexpr (std::is_same_v<T, Paragraph>) {
                    writer.open(Frame::Paragraph);
                    write_elements(writer, node.elements);
                    writer.close(Frame::Paragraph);
                } else if constexpr (std::is_same_v<T, Heading>) {
                    // The writer keeps the level for the closing tag: level 2 gives <h2> here and
                    // </h2> at close.
                    writer.open_heading(node.level);
                    write_elements(writer, node.elements);
                    writer.close(Frame::Heading);
                } else if constexpr (std::is_same_v<T, List>) {
                    writer.open_list();
                    // The items are ListItem elements, so write_elements adds the <li> tags
                    // itself.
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
                    // Unlike inline text and code, block text is escaped: a<b comes out as a&lt;b.
                    writer.code_text(node.text);
                    writer.close_code_block();
                }
            },
            statement.node);
    }
    return out;
}

}  // namespace pelta
