#include "pelta/lint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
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

// Whether the word around offset is an address written as plain text.
bool in_bare_address(std::string_view text, std::size_t offset)
{
    std::size_t const start = text.find_last_of(" \t\n\r", offset);
    std::string_view word = text.substr(start == std::string_view::npos ? 0 : start + 1);
    word = word.substr(0, word.find_first_of(" \t\n\r"));
    return word.starts_with("https://") || word.starts_with("http://") || word.starts_with("www.");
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

// The sets these look for are a few characters, compared one by one: a library search of the
// set for each character of a line costs more than the line.
bool one_of(char c, std::string_view set) { return std::ranges::find(set, c) != set.end(); }

std::size_t first_not_of(std::string_view text, std::string_view set)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!one_of(text[i], set))
            return i;
    return std::string_view::npos;
}

std::size_t last_not_of(std::string_view text, std::string_view set)
{
    for (std::size_t i = text.size(); i > 0; --i)
        if (!one_of(text[i - 1], set))
            return i - 1;
    return std::string_view::npos;
}

bool blank(std::string_view line) { return first_not_of(line, " \t") == std::string_view::npos; }

bool opens_fence(std::string_view line)
{
    std::string_view language;
    return line.starts_with("<<<") && detail::fence_language(line.substr(3), language);
}

bool closes_fence(std::string_view line) { return line.starts_with(">>>") && blank(line.substr(3)); }

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "Title" or "2026 in review", not "a note" or "Note: the rest."
bool reads_as_title(std::string_view text)
{
    std::size_t const first = first_not_of(text, " \t");
    if (first == std::string_view::npos)
        return false;
    std::size_t const last = last_not_of(text, " \t\r");
    return (ascii_upper(text[first]) || ascii_digit(text[first])) && !one_of(text[last], ".:;,!?");
}

// The line above ends mid-sentence and this one goes on in lower case.
bool continues(std::string_view above, std::string_view line)
{
    if (!ascii_lower(line[0]))
        return false;
    std::size_t const last = last_not_of(above, " \t\r");
    return last != std::string_view::npos && !one_of(above[last], ".:;,!?)\"'");
}

// Elements HTML has and pelta would show as code. "code" is left out: <code> is the usual
// example of a code span in pelta's own texts.
constexpr std::string_view html_elements[] = {
    "a",     "abbr", "b",      "blockquote", "br",  "del",   "div", "em",   "h1", "h2", "h3",  "h4", "h5",
    "h6",    "hr",   "i",      "img",        "ins", "kbd",   "li",  "mark", "ol", "p",  "pre", "q",  "s",
    "small", "span", "strong", "sub",        "sup", "table", "td",  "th",   "tr", "u",  "ul"};
constexpr std::string_view longest_element = "blockquote";

// A name of up to seven bytes and its length as one number: a name is looked up without a
// string compare.
constexpr std::uint64_t short_name_key(std::string_view name)
{
    std::uint64_t key = name.size();
    for (char const c : name)
        key = key << 8 | static_cast<unsigned char>(c);
    return key;
}

constexpr auto short_element_keys = [] {
    std::array<std::uint64_t, std::size(html_elements) - 1> keys{};
    std::size_t count = 0;
    for (std::string_view const name : html_elements)
        if (name != longest_element)
            keys[count++] = short_name_key(name);
    std::ranges::sort(keys);
    return keys;
}();

bool html_element(std::string_view name)
{
    std::array<char, longest_element.size()> lower{};
    if (name.empty() || name.size() > lower.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        lower[i] = ascii_upper(name[i]) ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    std::string_view const lowered(lower.data(), name.size());
    if (lowered.size() > 7)
        return lowered == longest_element;
    return std::ranges::binary_search(short_element_keys, short_name_key(lowered));
}

// "<em>", "</em>", "<a href=...>": a code span whose text is a tag.
std::optional<std::size_t> tag_length(std::string_view text, std::size_t open)
{
    // The name first, up to the first blank, "/" or ">": most code is not a tag.
    std::size_t name_start = open + 1;
    if (name_start < text.size() && text[name_start] == '/')
        ++name_start;
    std::size_t name_end = name_start;
    while (name_end < text.size() && name_end - name_start <= longest_element.size()
           && !one_of(text[name_end], " \t/>"))
        ++name_end;
    if (name_end == text.size() || !html_element(text.substr(name_start, name_end - name_start)))
        return std::nullopt;
    std::size_t const close = text.find('>', name_end);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view const inside = text.substr(open + 1, close - open - 1);
    std::string_view const tag = inside.starts_with('/') ? inside.substr(1) : inside;
    std::size_t const end = tag.find_first_of(" \t/");
    if (end != std::string_view::npos && tag[end] == '/' && end + 1 != tag.size())
        return std::nullopt;
    for (char c : inside)
        if (detail::run_stoppers[static_cast<unsigned char>(c)])
            return std::nullopt;
    return close - open + 1;
}

// What a body holds at all, found once, as a line can only hold what its body does; its "<"
// and "#" are found one after the other as the walk comes to their lines.
class Markers {
public:
    explicit Markers(std::string_view body)
        : stars(body.find("**") != std::string_view::npos),
          underscores(body.find("__") != std::string_view::npos),
          images(body.find("![") != std::string_view::npos),
          m_body(body),
          m_next_open(body.find('<')),
          m_next_hash(body.find('#'))
    {}
    bool const stars, underscores, images;
    [[nodiscard]] bool any() const { return stars || underscores || images || m_next_open != std::string_view::npos; }
    // The first "<" of the body at or after at.
    std::size_t open_from(std::size_t at)
    {
        if (m_next_open < at)
            m_next_open = m_body.find('<', at);
        return m_next_open;
    }
    // The first "#" of the body at or after at.
    std::size_t hash_from(std::size_t at)
    {
        if (m_next_hash < at)
            m_next_hash = m_body.find('#', at);
        return m_next_hash;
    }

private:
    std::string_view m_body;
    std::size_t m_next_open;
    std::size_t m_next_hash;
};

void find_in_text(std::string_view whole, std::size_t line_offset, Markers& in_body, std::vector<Habit>& habits)
{
    // A "#" starts a comment, which holds no markup; where it is is looked for once a marker needs it.
    std::string_view line = whole;
    bool cut = false;
    auto cut_at_comment = [&] {
        if (!cut) {
            std::size_t const hash = in_body.hash_from(line_offset) - line_offset;
            line = whole.substr(0, hash < whole.size() ? hash : whole.size());
        }
        cut = true;
    };
    if (in_body.stars || in_body.underscores || in_body.images)
        cut_at_comment();
    if (in_body.stars || in_body.underscores) {
        for (std::string_view const marker : {std::string_view("**"), std::string_view("__")}) {
            if (!(marker == "**" ? in_body.stars : in_body.underscores))
                continue;
            std::size_t const first = line.find(marker);
            if (first != std::string_view::npos && line.find(marker, first + 2) != std::string_view::npos)
                habits.push_back(Habit{line_offset + first,
                                       marker == "**" ? HabitKind::DoubleStar : HabitKind::DoubleUnderscore, marker});
        }
    }
    // "![alt](address)" builds as a "!" before a link.
    for (std::size_t bang = in_body.images ? line.find("![") : std::string_view::npos; bang != std::string_view::npos;
         bang = line.find("![", bang + 1)) {
        std::size_t const middle = line.find("](", bang + 2);
        std::size_t const close = middle == std::string_view::npos ? middle : line.find(')', middle + 2);
        if (close != std::string_view::npos)
            habits.push_back(Habit{line_offset + bang, HabitKind::MarkdownImage, line.substr(bang, close + 1 - bang)});
    }
    for (std::size_t at = in_body.open_from(line_offset); at < line_offset + whole.size();
         at = in_body.open_from(at + 1)) {
        std::size_t const open = at - line_offset;
        cut_at_comment();
        if (open >= line.size())
            break;
        if (auto length = tag_length(line, open))
            habits.push_back(Habit{line_offset + open, HabitKind::HtmlTag, line.substr(open, *length)});
    }
}

}  // namespace

std::vector<Habit> find_markdown_habits(std::string_view body)
{
    std::vector<Habit> habits;
    Markers in_body(body);
    bool in_code = false;
    std::optional<std::string_view> paragraph_above;
    for (std::size_t start = 0; start < body.size();) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::size_t const offset = start;
        start = end + 1;
        std::optional<std::string_view> paragraph;
        if (in_code) {
            in_code = !closes_fence(line);
        } else if (opens_fence(line)) {
            in_code = true;
        } else if (line.starts_with('#')) {
            if (line.starts_with("##") || (line.starts_with("# ") && reads_as_title(line.substr(2))))
                habits.push_back(Habit{offset, HabitKind::HashHeading, line});
        } else if (!blank(line)) {
            bool const plain = !line.starts_with("<3") && !line.starts_with('~') && !line.starts_with('>');
            if (plain && paragraph_above && continues(*paragraph_above, line))
                habits.push_back(Habit{offset, HabitKind::WrappedLine, line});
            if (in_body.any())
                find_in_text(line, offset, in_body, habits);
            if (plain)
                paragraph = line;
        }
        paragraph_above = paragraph;
    }
    return habits;
}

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
        if (culprit && (culprit->place == StrayPlace::Text || culprit->place == StrayPlace::OpenSpan)
            && in_bare_address(work, culprit->offset))
            culprit->place = StrayPlace::BareAddress;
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
