/*
 * Builds an owned statement tree from a token list. The parser reads tokens by index through
 * OwnedTokens and reports structure as events to TreeBuilder, which copies the text it is given
 * and nests nodes with a stack of children lists. Inline elements can nest deeply, so their
 * destructor takes a deep tree apart in a loop instead of by recursion.
 */
#include "pelta/parser.h"

#include <string_view>

#include "parser_internal.h"

namespace pelta {

namespace {

// Points at the list inside the element itself, so a caller can move from it or clear it; null
// means a kind without children.
std::vector<InlineElement>* children_of(InlineElement& element)
{
    if (auto* item = std::get_if<ListItem>(&element.node))
        return &item->children;
    if (auto* bold = std::get_if<Bold>(&element.node))
        return &bold->children;
    if (auto* italic = std::get_if<Italic>(&element.node))
        return &italic->children;
    return nullptr;
}

// Tokens as tokenize gives them. A hand-made token without text reads as the empty text.
struct OwnedTokens {
    // A reference, so the token list must outlive this source.
    std::vector<MarkupToken> const& tokens;
    bool has(std::size_t index) const { return index < tokens.size(); }
    MarkupTokenKind kind(std::size_t index) const { return tokens[index].kind; }
    std::string_view text(std::size_t index) const
    {
        auto const& text = tokens[index].text;
        return text ? std::string_view(*text) : std::string_view();
    }
    // A token list keeps no offsets into its text.
    support::TextPosition position(std::size_t) const { return {}; }
};

// Builds the tree from parse events: one children list per open node, innermost last.
class TreeBuilder {
public:
    void comment() { m_statements.push_back(Statement{Comment{}}); }
    void open_list() { m_open.emplace_back(); }
    void close_list() { m_statements.push_back(Statement{List{take()}}); }

    void open_heading(std::size_t level)
    {
        m_level = level;
        m_open.emplace_back();
    }

    void open(detail::Frame frame)
    {
        // open_heading has already pushed the heading's list; a second one here would stay on the
        // stack after close.
        if (frame != detail::Frame::Heading)
            m_open.emplace_back();
    }

    void close(detail::Frame frame)
    {
        // Taken first, so that m_open.back() below is the parent's list. For "*_hi_*" the text
        // lands in the Bold's list, and closing Bold appends it to the Italic's.
        std::vector<InlineElement> children = take();
        switch (frame) {
        case detail::Frame::Paragraph: m_statements.push_back(Statement{Paragraph{std::move(children)}}); break;
        case detail::Frame::Heading: m_statements.push_back(Statement{Heading{std::move(children), m_level}}); break;
        case detail::Frame::ListItem: m_open.back().emplace_back(ListItem{std::move(children)}); break;
        case detail::Frame::Bold: m_open.back().emplace_back(Bold{std::move(children)}); break;
        case detail::Frame::Italic: m_open.back().emplace_back(Italic{std::move(children)}); break;
        // Quote lines gather apart from the statements until close_quote wraps them in one Quote.
        case detail::Frame::QuoteLine: m_quote.push_back(Paragraph{std::move(children)}); break;
        }
    }

    // close_quote moves the list away, so it is cleared before reuse.
    void open_quote() { m_quote.clear(); }
    void close_quote() { m_statements.push_back(Statement{Quote{std::move(m_quote)}}); }

    void open_code_block(std::string_view language) { m_code = CodeBlock{std::string(language), {}}; }
    // Appends, so a block's text may come in several pieces.
    void code_text(std::string_view text) { m_code.text += text; }
    void close_code_block() { m_statements.push_back(Statement{std::move(m_code)}); }

    void text(std::string_view text) { m_open.back().emplace_back(Text{std::string(text)}); }
    void code(std::string_view text) { m_open.back().emplace_back(Code{std::string(text)}); }
    void image(std::string_view alt, std::string_view url)
    {
        m_open.back().emplace_back(Image{std::string(alt), std::string(url)});
    }
    void link(std::string_view alt, std::string_view text, std::string_view url)
    {
        m_open.back().emplace_back(Link{std::string(alt), std::string(text), std::string(url)});
    }

    std::vector<Statement> statements() && { return std::move(m_statements); }

private:
    // Needs an open list: back() on an empty stack is undefined.
    std::vector<InlineElement> take()
    {
        std::vector<InlineElement> children = std::move(m_open.back());
        m_open.pop_back();
        return children;
    }

    std::vector<Statement> m_statements;
    std::vector<std::vector<InlineElement>> m_open;
    std::vector<Paragraph> m_quote;
    CodeBlock m_code;
    std::size_t m_level = 1;
};

}  // namespace

InlineElement::~InlineElement()
{
    std::vector<InlineElement>* children = children_of(*this);
    if (children == nullptr)
        return;
    // Only a child with children of its own makes the tree deep. A Bold holding just Text is left
    // to the ordinary member destruction.
    bool deep = false;
    for (auto& child : *children) {
        if (auto* grandchildren = children_of(child); grandchildren != nullptr && !grandchildren->empty()) {
            deep = true;
            break;
        }
    }
    if (!deep)
        return;
    // Move every descendant into one flat list, emptying each node before it is destroyed, so no
    // destructor call goes deeper than one level.
    std::vector<InlineElement> pending = std::move(*children);
    while (!pending.empty()) {
        // Moved out and popped before its children are pushed, as push_back may reallocate pending
        // and invalidate references into it.
        InlineElement last = std::move(pending.back());
        pending.pop_back();
        if (auto* nested = children_of(last)) {
            for (auto& child : *nested)
                pending.push_back(std::move(child));
            // With its list empty, last is destroyed without walking further down.
            nested->clear();
        }
    }
}

Result<std::vector<Statement>> parse_statements(std::vector<MarkupToken> const& tokens)
{
    OwnedTokens source{tokens};
    TreeBuilder builder;
    detail::Parser parser(source, builder);
    TRY_VOID(parser.parse_document());
    // statements() is callable only on an rvalue, as it empties the builder.
    return std::move(builder).statements();
}

}  // namespace pelta
