// The parser, written once for both token cursors: TokenStream behind the public parse, and
// the compact RawStream behind from_str. A Stream offers peek_kind, expect, take, current_kind,
// advance and at_end with TokenStream's messages.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rux/document.h"
#include "rux/error.h"
#include "rux/lexer.h"

namespace rux::detail {



inline Result<bool> convert_boolean(std::string_view text)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return fail("Received an unknown boolean string.");
}

// Only hand-made token streams can hold an empty or non-digit Integer text; the lexer never does.
inline Result<std::uint64_t> convert_integer(std::string_view text)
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
inline Result<double> convert_float(std::string_view text)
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

template <typename Array, TokenType Element, typename Stream, typename Convert>
Result<void> parse_scalar_array(Stream& stream, Body& into, Convert convert)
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
    into.emplace_back(std::move(array));
    return {};
}

template <typename Entry, TokenType Value, typename Stream, typename Convert>
Result<void> parse_entry(Stream& stream, Body& into, Convert convert)
{
    Entry entry;
    entry.key = TRY(stream.take(TokenType::UserString));
    TRY_VOID(stream.expect(TokenType::Assign));
    std::string text = TRY(stream.take(Value));
    entry.value = TRY(convert(text));
    into.emplace_back(std::move(entry));
    return {};
}

inline Result<std::string> keep_string(std::string& text) { return std::move(text); }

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

// Starts the statement at the cursor. A scalar statement is read whole and appended to `into`;
// a section or array of sections is opened and handed back as a frame.
template <typename Stream>
Result<std::optional<Frame>> open_statement(Stream& stream, Body& into)
{
    TokenType const first = TRY(stream.peek_kind(0));
    if (first == TokenType::UserString) {
        TokenType const second = TRY(stream.peek_kind(1));
        if (second == TokenType::Assign) {
            TokenType const third = TRY(stream.peek_kind(2));
            switch (third) {
            case TokenType::Boolean:
                TRY_VOID((parse_entry<BooleanEntry, TokenType::Boolean>(stream, into, convert_boolean)));
                return std::nullopt;
            case TokenType::UserString:
                TRY_VOID((parse_entry<StringEntry, TokenType::UserString>(stream, into, keep_string)));
                return std::nullopt;
            case TokenType::FloatingPoint:
                TRY_VOID((parse_entry<FloatEntry, TokenType::FloatingPoint>(stream, into, convert_float)));
                return std::nullopt;
            case TokenType::Integer:
                TRY_VOID((parse_entry<IntegerEntry, TokenType::Integer>(stream, into, convert_integer)));
                return std::nullopt;
            case TokenType::SectionMarker: {
                Frame frame;
                frame.key = TRY(stream.take(TokenType::UserString));
                TRY_VOID(stream.expect(TokenType::Assign));
                TRY_VOID(stream.expect(TokenType::SectionMarker));
                return frame;
            }
            case TokenType::OpenBracket: {
                TokenType const element = TRY(stream.peek_kind(3));
                switch (element) {
                case TokenType::Boolean:
                    TRY_VOID((parse_scalar_array<BooleanArray, TokenType::Boolean>(stream, into, convert_boolean)));
                    return std::nullopt;
                case TokenType::Integer:
                    TRY_VOID((parse_scalar_array<IntegerArray, TokenType::Integer>(stream, into, convert_integer)));
                    return std::nullopt;
                case TokenType::UserString:
                    TRY_VOID((parse_scalar_array<StringArray, TokenType::UserString>(stream, into, keep_string)));
                    return std::nullopt;
                case TokenType::FloatingPoint:
                    TRY_VOID((parse_scalar_array<FloatArray, TokenType::FloatingPoint>(stream, into, convert_float)));
                    return std::nullopt;
                case TokenType::SectionMarker: {
                    Frame frame;
                    frame.is_array = true;
                    frame.in_body = false;
                    frame.key = TRY(stream.take(TokenType::UserString));
                    TRY_VOID(stream.expect(TokenType::Assign));
                    TRY_VOID(stream.expect(TokenType::OpenBracket));
                    return frame;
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
        into.emplace_back(Comment {});
        return std::nullopt;
    }
    return fail("Expected a string and then an assignment smybol.");
}

enum class Step { Statement, Closed };

// Moves an open frame on until it needs the next statement of its body or has closed.
template <typename Stream>
Result<Step> continue_frame(Stream& stream, Frame& frame)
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

// One statement, nested sections included, appended to `out`. Open sections wait on a heap
// stack, so nesting depth costs memory, not call stack.
template <typename Stream>
Result<void> parse_into(Stream& stream, Body& out)
{
    std::vector<Frame> open;
    for (;;) {
        std::optional<Frame> opened = TRY(open_statement(stream, open.empty() ? out : open.back().body));
        if (opened)
            open.push_back(std::move(*opened));
        // Close frames until one wants the next statement of its body.
        for (;;) {
            if (open.empty())
                return {};
            Step const step = TRY(continue_frame(stream, open.back()));
            if (step == Step::Statement)
                break;
            Node node = open.back().close();
            open.pop_back();
            (open.empty() ? out : open.back().body).push_back(std::move(node));
        }
    }
}


} // namespace rux::detail
