#include "rux/parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/cursor.h"
#include "modules/parser_internal.h"

namespace rux {

namespace detail {

namespace {

Result<bool> convert_boolean(std::string_view text)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return fail("Received an unknown boolean string.");
}

// Only hand-made token streams can hold an empty or non-digit Integer text; the lexer never does.
Result<std::uint64_t> convert_integer(std::string_view text)
{
    if (text.empty())
        return fail("cannot parse integer from empty string");
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return fail("invalid digit found in string");
        auto const digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return fail("number too large to fit in target type");
        value = value * 10 + digit;
    }
    return value;
}

// Digits, one '.', digits: the nearest double; too large becomes infinity, too small zero.
Result<double> convert_float(std::string_view text)
{
    // Only hand-made token streams can hold anything but digits around one '.'.
    bool const plain = text.find_first_not_of("0123456789.") == std::string_view::npos
        && text.find_first_of("0123456789") != std::string_view::npos && text.find('.') == text.rfind('.');
    double value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!plain || end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return fail("invalid float literal");
    if (error == std::errc::result_out_of_range) {
        // A value of at least 1 can only overflow; below 1 it can only underflow.
        std::size_t const whole_end = std::min(text.find('.'), text.size());
        bool const at_least_one = text.substr(0, whole_end).find_first_not_of('0') != std::string_view::npos;
        value = at_least_one ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// Strings need no conversion: the taken text moves into the node.
Result<std::string> keep_string(std::string& text) { return std::move(text); }

template <typename Array, typename Convert>
Result<void> parse_scalar_array(Cursor& cursor, TokenType element, Body& into, Convert convert)
{
    std::size_t const place = cursor.index() + 2;
    Array array;
    array.key = TRY(cursor.take(TokenType::UserString));
    TRY_VOID(cursor.expect(TokenType::Assign));
    TRY_VOID(cursor.expect(TokenType::OpenBracket));
    while (!cursor.at_end()) {
        if (cursor.current_kind() == TokenType::CloseBracket) {
            cursor.advance();
            break;
        }
        TokenType const after = TRY(cursor.peek_kind(1));
        std::size_t const at = cursor.index();
        std::string text = TRY(cursor.take(element));
        if (after != TokenType::CloseBracket)
            TRY_VOID(cursor.expect(TokenType::Comma));
        auto value = convert(text);
        if (!value)
            return cursor.fail_at(at, std::move(value).error().message);
        array.values.push_back(std::move(*value));
    }
    into.emplace_back(std::move(array), place);
    return {};
}

template <typename Entry, typename Convert>
Result<void> parse_entry(Cursor& cursor, TokenType kind, Body& into, Convert convert)
{
    std::size_t const place = cursor.index() + 2;
    Entry entry;
    entry.key = TRY(cursor.take(TokenType::UserString));
    TRY_VOID(cursor.expect(TokenType::Assign));
    std::size_t const at = cursor.index();
    std::string text = TRY(cursor.take(kind));
    auto value = convert(text);
    if (!value)
        return cursor.fail_at(at, std::move(value).error().message);
    entry.value = std::move(*value);
    into.emplace_back(std::move(entry), place);
    return {};
}

// A section or array of sections whose body is being read. Bodies are built here and become a
// node when the frame closes.
struct Frame {
    bool is_array = false;
    bool in_body = true;  // arrays: between an element's opening and closing marker
    std::size_t place = 0;  // the value's first token
    std::string key;
    Body body;
    std::vector<Body> bodies;  // arrays: the finished elements
    std::size_t opening = 0;  // arrays: the current element's opening marker
    std::vector<std::pair<std::size_t, std::size_t>> empty_openings;  // by element

    Node close()
    {
        if (is_array) {
            SectionArray array{std::move(key), std::move(bodies), nullptr};
            if (!empty_openings.empty()) {
                array.empty_openings = std::make_unique<std::size_t[]>(array.bodies.size());
                for (auto const& [element, at] : empty_openings)
                    array.empty_openings[element] = at;
            }
            return Node(std::move(array), place);
        }
        return Node(Section{std::move(key), std::move(body)}, place);
    }
};

Result<Frame> open_frame(Cursor& cursor, bool is_array)
{
    Frame frame;
    frame.is_array = is_array;
    frame.in_body = !is_array;
    frame.place = cursor.index() + 2;
    frame.key = TRY(cursor.take(TokenType::UserString));
    TRY_VOID(cursor.expect(TokenType::Assign));
    TRY_VOID(cursor.expect(is_array ? TokenType::OpenBracket : TokenType::SectionMarker));
    return frame;
}

// Starts the statement at the cursor. A scalar statement is read whole and appended to `into`;
// a section or array of sections is opened and handed back as a frame. Failures of the
// statement's form are placed at the token that decided them.
Result<std::optional<Frame>> open_statement(Cursor& cursor, Body& into)
{
    TokenType const first = TRY(cursor.peek_kind(0));
    if (first == TokenType::UserString) {
        TokenType const second = TRY(cursor.peek_kind(1));
        if (second == TokenType::Assign) {
            TokenType const third = TRY(cursor.peek_kind(2));
            switch (third) {
            case TokenType::Boolean:
                TRY_VOID(parse_entry<BooleanEntry>(cursor, third, into, convert_boolean));
                return std::nullopt;
            case TokenType::UserString:
                TRY_VOID(parse_entry<StringEntry>(cursor, third, into, keep_string));
                return std::nullopt;
            case TokenType::FloatingPoint:
                TRY_VOID(parse_entry<FloatEntry>(cursor, third, into, convert_float));
                return std::nullopt;
            case TokenType::Integer:
                TRY_VOID(parse_entry<IntegerEntry>(cursor, third, into, convert_integer));
                return std::nullopt;
            case TokenType::SectionMarker: {
                Frame frame = TRY(open_frame(cursor, false));
                return frame;
            }
            case TokenType::OpenBracket: {
                TokenType const element = TRY(cursor.peek_kind(3));
                switch (element) {
                case TokenType::Boolean:
                    TRY_VOID(parse_scalar_array<BooleanArray>(cursor, element, into, convert_boolean));
                    return std::nullopt;
                case TokenType::Integer:
                    TRY_VOID(parse_scalar_array<IntegerArray>(cursor, element, into, convert_integer));
                    return std::nullopt;
                case TokenType::UserString:
                    TRY_VOID(parse_scalar_array<StringArray>(cursor, element, into, keep_string));
                    return std::nullopt;
                case TokenType::FloatingPoint:
                    TRY_VOID(parse_scalar_array<FloatArray>(cursor, element, into, convert_float));
                    return std::nullopt;
                case TokenType::SectionMarker: {
                    Frame frame = TRY(open_frame(cursor, true));
                    return frame;
                }
                default: return cursor.fail_at(cursor.index() + 3, "Unexpected token.");
                }
            }
            default: return cursor.fail_at(cursor.index() + 2, "Unexpected value token.");
            }
        }
    }
    if (first == TokenType::UserComment) {
        into.emplace_back(Comment{}, cursor.index());
        cursor.advance();
        return std::nullopt;
    }
    return cursor.fail_at(cursor.index(), "Expected a string and then an assignment smybol.");
}

enum class Step { Statement, Closed };

void finish_body(Frame& frame)
{
    if (frame.body.empty())
        frame.empty_openings.emplace_back(frame.bodies.size(), frame.opening);
    frame.bodies.push_back(std::move(frame.body));
    frame.body.clear();
    frame.in_body = false;
}

// Moves an open frame on until it needs the next statement of its body or has closed.
Result<Step> continue_frame(Cursor& cursor, Frame& frame)
{
    if (!frame.is_array) {
        if (cursor.at_end())
            return Step::Closed;  // a section left open at the end keeps what it has
        if (cursor.current_kind() == TokenType::SectionMarker) {
            cursor.advance();
            return Step::Closed;
        }
        return Step::Statement;
    }
    for (;;) {
        if (!frame.in_body) {
            if (cursor.at_end())
                return Step::Closed;
            if (cursor.current_kind() == TokenType::CloseBracket) {
                cursor.advance();
                return Step::Closed;
            }
            frame.opening = cursor.index();
            TRY_VOID(cursor.expect(TokenType::SectionMarker));
            frame.in_body = true;
            continue;
        }
        if (cursor.at_end()) {
            finish_body(frame);
            continue;
        }
        if (cursor.current_kind() != TokenType::SectionMarker)
            return Step::Statement;
        // The closing marker; the bracket after the last element stays for the check above.
        TokenType const after = TRY(cursor.peek_kind(1));
        cursor.advance();
        if (after != TokenType::CloseBracket)
            TRY_VOID(cursor.expect(TokenType::Comma));
        finish_body(frame);
    }
}

}  // namespace

// One statement, nested sections included, appended to `out`. Open sections wait on a heap
// stack, so nesting depth costs memory, not call stack.
Result<void> parse_into(Cursor& cursor, Body& out)
{
    std::vector<Frame> open;
    for (;;) {
        std::optional<Frame> opened = TRY(open_statement(cursor, open.empty() ? out : open.back().body));
        if (opened)
            open.push_back(std::move(*opened));
        // Close frames until one wants the next statement of its body.
        for (;;) {
            if (open.empty())
                return {};
            Step const step = TRY(continue_frame(cursor, open.back()));
            if (step == Step::Statement)
                break;
            Node node = open.back().close();
            open.pop_back();
            (open.empty() ? out : open.back().body).push_back(std::move(node));
        }
    }
}

Result<Body> parse_all(Cursor& cursor)
{
    Body nodes;
    while (!cursor.at_end())
        TRY_VOID(parse_into(cursor, nodes));
    return nodes;
}

Result<Body> parse_text(std::string_view text)
{
    std::vector<Span> spans = TRY(lex_spans(text));
    Cursor cursor = TRY(Cursor::over(text, std::move(spans)));
    return parse_all(cursor);
}

}  // namespace detail

Result<Node> parse_statement(TokenStream& stream)
{
    Body one;
    TRY_VOID(detail::parse_into(*stream.m_cursor, one));
    return std::move(one.front());
}

Result<std::vector<Node>> parse(TokenStream& stream) { return detail::parse_all(*stream.m_cursor); }

}  // namespace rux
