#include "pelta/lint.h"

#include <algorithm>
#include <string>

#include "lexer_internal.h"
#include "parser_internal.h"

namespace pelta {

namespace {

using K = MarkupTokenKind;
using detail::Frame;

// The whole body lexed at once, with where each token starts. Notes the token the parser's
// failure points at: position is asked for on failure only.
class ScanTokens {
public:
    explicit ScanTokens(std::string_view body) : m_body(body)
    {
        std::size_t cursor = 0;
        while (cursor < body.size()) {
            std::size_t const start = cursor;
            detail::LexedToken const token = detail::lex_one(body, cursor);
            m_tokens.push_back(Token{token.kind, token.text, start});
        }
    }

    bool has(std::size_t index) const { return index < m_tokens.size(); }
    MarkupTokenKind kind(std::size_t index) const { return m_tokens[index].kind; }
    std::string_view text(std::size_t index) const { return m_tokens[index].text; }
    support::TextPosition position(std::size_t index)
    {
        m_failed_at = index;
        return support::position_at(m_body, offset(index));
    }

    std::size_t offset(std::size_t index) const { return has(index) ? m_tokens[index].offset : m_body.size(); }
    std::size_t failed_at() const { return m_failed_at; }

private:
    struct Token {
        MarkupTokenKind kind;
        std::string_view text;
        std::size_t offset;
    };
    std::string_view m_body;
    std::vector<Token> m_tokens;
    std::size_t m_failed_at = 0;
};

// Writes nothing; keeps, for each open node, the token that opened it, so a line that ends
// inside a span can be traced to its marker.
class SpanTracker {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t const* cursor = nullptr;  // the parser's, set once the parser exists

    void comment() {}
    void open_list() {}
    void close_list() {}
    void open_heading(std::size_t) { m_open.push_back(none); }
    void open(Frame frame)
    {
        // Spans and items are opened right after the parser moved past their marker.
        bool const marked = frame == Frame::Bold || frame == Frame::Italic || frame == Frame::ListItem;
        m_open.push_back(marked ? *cursor - 1 : none);
    }
    void close(Frame) { m_open.pop_back(); }
    void text(std::string_view) {}
    void code(std::string_view) {}
    void image(std::string_view, std::string_view) {}
    void link(std::string_view, std::string_view, std::string_view) {}
    void open_quote() {}
    void close_quote() {}
    void open_code_block(std::string_view) {}
    void code_text(std::string_view) {}
    void close_code_block() {}

    std::size_t innermost() const { return m_open.empty() ? none : m_open.back(); }

private:
    std::vector<std::size_t> m_open;
};

// A parser whose sink can see where it stands.
class TrackedParser : public detail::Parser<ScanTokens, SpanTracker> {
public:
    TrackedParser(ScanTokens& tokens, SpanTracker& sink) : Parser(tokens, sink) { sink.cursor = &cursor(); }
};

bool is_special(char c) { return detail::run_stoppers[static_cast<unsigned char>(c)] && c != '\n' && c != '\r'; }

std::size_t line_end(std::string_view text, std::size_t from)
{
    std::size_t const end = text.find_first_of("\r\n", from);
    return end == std::string_view::npos ? text.size() : end;
}

// "[" at open: when the line holds "](" after it and a ")" that closes the address, the first
// special character inside text or address; none when the line holds no such link.
std::optional<std::size_t> inside_markdown_link(std::string_view text, std::size_t open)
{
    std::size_t const end = line_end(text, open);
    std::size_t const middle = text.find("](", open + 1);
    if (middle == std::string_view::npos || middle >= end)
        return std::nullopt;
    // The address may hold balanced parentheses, as many wiki addresses do.
    std::size_t close = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = middle + 2; i < end && close == std::string_view::npos; ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && depth-- == 0)
            close = i;
    }
    if (close == std::string_view::npos)
        return std::nullopt;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (i == middle) {
            i += 1;  // the "](" itself
            continue;
        }
        if (is_special(text[i]))
            return i;
    }
    return std::nullopt;
}

bool closed_later_on_its_line(std::string_view text, std::size_t from)
{
    std::size_t const end = line_end(text, from);
    std::size_t const close = text.find('>', from);
    return close != std::string_view::npos && close < end;
}

struct Culprit {
    std::size_t offset;
    StrayPlace place;
};

// The one character that explains the failure at the token the parser stopped on.
std::optional<Culprit> culprit_of(std::string_view text, ScanTokens const& tokens, SpanTracker const& spans,
                                  std::size_t element, std::size_t failed)
{
    bool const at_line_end = !tokens.has(failed) || tokens.kind(failed) == K::NewLine;
    auto at = [&](std::size_t index, StrayPlace place) { return Culprit{tokens.offset(index), place}; };
    if (failed == element) {
        // No inline element can start here.
        if (at_line_end) {
            if (std::size_t const marker = spans.innermost(); marker != SpanTracker::none)
                return at(marker, StrayPlace::OpenSpan);
            return std::nullopt;
        }
        switch (tokens.kind(failed)) {
        case K::OpenSquare:
            if (auto inside = inside_markdown_link(text, tokens.offset(failed)))
                return Culprit{*inside, StrayPlace::MarkdownLink};
            return at(failed, StrayPlace::Text);
        case K::CloseAngle: return at(failed, StrayPlace::GreaterThan);
        default: return at(failed, StrayPlace::Text);
        }
    }
    if (tokens.kind(element) == K::OpenAngle) {
        if (at_line_end)
            return at(element, StrayPlace::LessThan);
        bool const code = closed_later_on_its_line(text, tokens.offset(failed));
        return at(failed, code ? StrayPlace::CodeSpan : StrayPlace::Text);
    }
    if (tokens.kind(element) == K::CloseAngle) {
        bool const item = tokens.has(element + 2) && tokens.kind(element + 1) == K::OpenBracket
            && (tokens.kind(element + 2) == K::ImageMarker || tokens.kind(element + 2) == K::LinkMarker);
        if (!item)
            return at(element, StrayPlace::GreaterThan);
        // A link or image was meant: only a character inside one of its values is stray.
        if (at_line_end || failed < 2)
            return std::nullopt;
        bool const after_value = tokens.kind(failed - 1) == K::UserString && tokens.kind(failed - 2) == K::OpenSquare;
        bool const opens_value = tokens.kind(failed - 1) == K::OpenSquare && tokens.kind(failed) != K::CloseSquare;
        if (after_value || opens_value)
            return at(failed, StrayPlace::LinkValue);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> reference_of(char character)
{
    switch (character) {
    case '#': return "&num;";
    case '$': return "&dollar;";
    case '%': return "&percnt;";
    case '(': return "&lpar;";
    case ')': return "&rpar;";
    case '*': return "&ast;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '[': return "&lsqb;";
    case ']': return "&rsqb;";
    case '_': return "&lowbar;";
    default: return std::nullopt;
    }
}

StrayScan find_stray_characters(std::string_view body, std::size_t max_strays)
{
    StrayScan scan;
    if (body.empty())
        return scan;
    // Each stray becomes a letter, which lexes as its reference would: as text, joined to the
    // text around it. Offsets and positions stay those of the body.
    std::string work(body);
    while (true) {
        ScanTokens tokens(work);
        SpanTracker spans;
        TrackedParser parser(tokens, spans);
        auto parsed = parser.parse_document();
        if (parsed)
            break;
        std::optional<Culprit> culprit;
        if (scan.strays.size() < max_strays)
            culprit = culprit_of(work, tokens, spans, parser.element_start(), tokens.failed_at());
        if (!culprit || !reference_of(work[culprit->offset])) {
            scan.left = std::move(parsed).error();
            break;
        }
        scan.strays.push_back(
            StrayCharacter{culprit->offset, work[culprit->offset], culprit->place, std::move(parsed).error()});
        work[culprit->offset] = 'x';
    }
    std::ranges::sort(scan.strays, {}, &StrayCharacter::offset);
    return scan;
}

}  // namespace pelta
