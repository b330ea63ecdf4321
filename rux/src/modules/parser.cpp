#include "rux/parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace rux {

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

template <typename Array, TokenType Element, typename Convert>
Result<Node> parse_scalar_array(TokenStream& stream, Convert convert)
{
    Array array;
    array.key = TRY(stream.take(TokenType::UserString));
    TRY_VOID(stream.expect(TokenType::Assign));
    TRY_VOID(stream.expect(TokenType::OpenBracket));
    while (!stream.at_end()) {
        if (stream.current_kind() == TokenType::CloseBracket) {
            stream.advance();
            break;
        }
        TokenType const after = TRY(stream.peek_kind(1));
        std::string text = TRY(stream.take(Element));
        if (after != TokenType::CloseBracket)
            TRY_VOID(stream.expect(TokenType::Comma));
        auto value = TRY(convert(text));
        array.values.push_back(std::move(value));
    }
    return Node(std::move(array));
}

template <typename Entry, TokenType Value, typename Convert>
Result<Node> parse_entry(TokenStream& stream, Convert convert)
{
    Entry entry;
    entry.key = TRY(stream.take(TokenType::UserString));
    TRY_VOID(stream.expect(TokenType::Assign));
    std::string text = TRY(stream.take(Value));
    entry.value = TRY(convert(text));
    return Node(std::move(entry));
}

Result<std::string> keep_string(std::string& text) { return std::move(text); }

// A section or array of sections whose body is being read. Bodies are built here and become a
// node when the frame closes.
struct Frame {
    bool is_array = false;
    bool in_body = true;          // arrays: between an element's opening and closing marker
    std::string key;
    Body body;
    std::vector<Body> bodies;     // arrays: the finished elements

    Node close()
    {
        if (is_array)
            return Node(SectionArray { std::move(key), std::move(bodies) });
        return Node(Section { std::move(key), std::move(body) });
    }
};

// What the start of a statement turned into: a finished node, or an opened section.
using Opened = std::variant<Node, Frame>;

Result<Opened> open_statement(TokenStream& stream)
{
    TokenType const first = TRY(stream.peek_kind(0));
    if (first == TokenType::UserString) {
        TokenType const second = TRY(stream.peek_kind(1));
        if (second == TokenType::Assign) {
            TokenType const third = TRY(stream.peek_kind(2));
            switch (third) {
            case TokenType::Boolean:
                return parse_entry<BooleanEntry, TokenType::Boolean>(stream, convert_boolean);
            case TokenType::UserString:
                return parse_entry<StringEntry, TokenType::UserString>(stream, keep_string);
            case TokenType::FloatingPoint:
                return parse_entry<FloatEntry, TokenType::FloatingPoint>(stream, convert_float);
            case TokenType::Integer:
                return parse_entry<IntegerEntry, TokenType::Integer>(stream, convert_integer);
            case TokenType::SectionMarker: {
                Frame frame;
                frame.key = TRY(stream.take(TokenType::UserString));
                TRY_VOID(stream.expect(TokenType::Assign));
                TRY_VOID(stream.expect(TokenType::SectionMarker));
                return Opened(std::move(frame));
            }
            case TokenType::OpenBracket: {
                TokenType const element = TRY(stream.peek_kind(3));
                switch (element) {
                case TokenType::Boolean:
                    return parse_scalar_array<BooleanArray, TokenType::Boolean>(stream, convert_boolean);
                case TokenType::Integer:
                    return parse_scalar_array<IntegerArray, TokenType::Integer>(stream, convert_integer);
                case TokenType::UserString:
                    return parse_scalar_array<StringArray, TokenType::UserString>(stream, keep_string);
                case TokenType::FloatingPoint:
                    return parse_scalar_array<FloatArray, TokenType::FloatingPoint>(stream, convert_float);
                case TokenType::SectionMarker: {
                    Frame frame;
                    frame.is_array = true;
                    frame.in_body = false;
                    frame.key = TRY(stream.take(TokenType::UserString));
                    TRY_VOID(stream.expect(TokenType::Assign));
                    TRY_VOID(stream.expect(TokenType::OpenBracket));
                    return Opened(std::move(frame));
                }
                default:
                    return fail("Unexpected token.");
                }
            }
            default:
                return fail("Unexpected value token.");
            }
        }
    }
    if (first == TokenType::UserComment) {
        stream.advance();
        return Opened(Node(Comment {}));
    }
    return fail("Expected a string and then an assignment smybol.");
}

enum class Step { Statement, Closed };

// Moves an open frame on until it needs the next statement of its body or has closed.
Result<Step> continue_frame(TokenStream& stream, Frame& frame)
{
    if (!frame.is_array) {
        if (stream.at_end())
            return Step::Closed;   // a section left open at the end keeps what it has
        if (stream.current_kind() == TokenType::SectionMarker) {
            stream.advance();
            return Step::Closed;
        }
        return Step::Statement;
    }
    for (;;) {
        if (!frame.in_body) {
            if (stream.at_end())
                return Step::Closed;
            if (stream.current_kind() == TokenType::CloseBracket) {
                stream.advance();
                return Step::Closed;
            }
            TRY_VOID(stream.expect(TokenType::SectionMarker));
            frame.in_body = true;
            continue;
        }
        if (stream.at_end()) {
            frame.bodies.push_back(std::move(frame.body));
            frame.body.clear();
            frame.in_body = false;
            continue;
        }
        if (stream.current_kind() != TokenType::SectionMarker)
            return Step::Statement;
        // The closing marker; the bracket after the last element stays for the check above.
        TokenType const after = TRY(stream.peek_kind(1));
        stream.advance();
        if (after != TokenType::CloseBracket)
            TRY_VOID(stream.expect(TokenType::Comma));
        frame.bodies.push_back(std::move(frame.body));
        frame.body.clear();
        frame.in_body = false;
    }
}

} // namespace

Result<Node> parse_statement(TokenStream& stream)
{
    std::vector<Frame> open;
    for (;;) {
        Opened opened = TRY(open_statement(stream));
        std::optional<Node> finished;
        if (auto* node = std::get_if<Node>(&opened))
            finished = std::move(*node);
        else
            open.push_back(std::move(std::get<Frame>(opened)));

        // Hand finished nodes to the enclosing body and close frames until one wants a statement.
        for (;;) {
            if (finished) {
                if (open.empty())
                    return std::move(*finished);
                open.back().body.push_back(std::move(*finished));
                finished.reset();
            }
            Step const step = TRY(continue_frame(stream, open.back()));
            if (step == Step::Statement)
                break;
            finished = open.back().close();
            open.pop_back();
        }
    }
}

Result<std::vector<Node>> parse(TokenStream& stream)
{
    std::vector<Node> nodes;
    while (!stream.at_end()) {
        Node node = TRY(parse_statement(stream));
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace rux
