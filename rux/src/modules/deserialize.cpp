/*
 * Fills record fields from configuration text, one top-level key at a time, and words the message
 * when a value has the wrong shape. Reader::from_str parses the whole text first; next_key then
 * selects a statement, and read or skip acts on that selection, so neither may run before next_key
 * has returned a key. The conversions move strings out of the tree and report failures by token
 * index. Line and column are worked out from that index when an error is returned, by lexing the
 * text again.
 */
#include "rux/deserialize.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <expected>
#include <system_error>
#include <utility>
#include <variant>

#include "modules/lexer_internal.h"
#include "modules/parser_internal.h"
#include "support/position.h"

namespace rux {

namespace detail {

// Shortest digits that read back as the same double, spelled out without an exponent.
std::string describe_float(double value)
{
    // NaN and the infinities are answered first because their text has no exponent, and the code
    // below relies on finding an 'e'.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The shortest scientific form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so the buffer cannot run out.
    char buffer[64];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (scientific.front() == '-') {
        out.push_back('-');
        scientific.remove_prefix(1);
    }
    // scientific is "d[.ddd]e±XX".
    std::size_t const e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars accepts a leading minus but not a plus, so "+03" would be left unread and the
    // exponent would stay 0.
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Digits before the decimal point.
    long const point = static_cast<long>(exponent) + 1;
    long const length = static_cast<long>(digits.size());
    // Where the point falls among the digits decides the padding. 1.5e-03 has digits "15" and
    // point -2, giving 0.0015. 1.5e+03 has point 4 and two digits, giving 1500.0. 1.234e+01 has
    // point 2 and four digits, giving 12.34. Zero, 0e+00, has point 1 and one digit, giving 0.0.
    if (point <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
    } else if (point >= length) {
        out.append(digits).append(static_cast<std::size_t>(point - length), '0').append(".0");
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point)).push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

// Quoted, with the quote and backslash escaped, tab, CR and LF as \t \r \n, and the other
// control characters (C0, DEL and the C1 range U+0080 to U+009F) as \u{hex}.
std::string describe_string(std::string_view text)
{
    std::string out = "string \"";
    out.reserve(out.size() + text.size() + 1);
    for (std::size_t at = 0; at < text.size(); ++at) {
        char const c = text[at];
        unsigned code = static_cast<unsigned char>(c);
        bool control = code < 0x20 || code == 0x7F;
        // C1 controls are the two-byte sequences C2 80 to C2 9F.
        if (code == 0xC2 && at + 1 < text.size()) {
            auto const next = static_cast<unsigned char>(text[at + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                code = next;
                control = true;
                ++at;
            }
        }
        // The named escapes come before the control test, since tab, CR and LF also count as
        // control characters. A C1 pair still has C2 in c and so reaches the default branch, where
        // code holds the value to print.
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\t': out.append("\\t"); break;
        case '\r': out.append("\\r"); break;
        case '\n': out.append("\\n"); break;
        default:
            if (control) {
                char hex[8];
                auto const end = std::to_chars(hex, hex + sizeof hex, code, 16).ptr;
                out.append("\\u{").append(hex, end).push_back('}');
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace detail

namespace {

std::string describe_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

template <typename Integer>
std::string describe_integer(Integer value)
{
    return "integer `" + std::to_string(value) + "`";
}

std::string describe_floating(double value) { return "floating point `" + detail::describe_float(value) + "`"; }

// A statement's value as a whole.
std::string describe(Node const& node)
{
    // The scalar arrays and section arrays fall to the default and share one description, because
    // the messages name the shape and not the element type.
    switch (node.kind()) {
    case NodeKind::BooleanEntry: return describe_boolean(node.get<BooleanEntry>()->value);
    case NodeKind::StringEntry: return detail::describe_string(node.get<StringEntry>()->value);
    case NodeKind::FloatEntry: return describe_floating(node.get<FloatEntry>()->value);
    // Entries are offered signed: the stored bits read as two's complement.
    case NodeKind::IntegerEntry: return describe_integer(static_cast<std::int64_t>(node.get<IntegerEntry>()->value));
    case NodeKind::Section: return "map";
    case NodeKind::Comment: return "unit value";  // never offered: keys skip comments
    default: return "sequence";
    }
}

// The first element of a scalar array; array elements stay unsigned.
std::string describe_first(Node const& node)
{
    // The node must be a scalar array with at least one element: front() has no meaning on an
    // empty list, and the last line takes whatever is left to be a string array.
    if (auto const* booleans = node.get<BooleanArray>())
        return describe_boolean(booleans->values.front());
    if (auto const* floats = node.get<FloatArray>())
        return describe_floating(floats->values.front());
    if (auto const* integers = node.get<IntegerArray>())
        return describe_integer(integers->values.front());
    return detail::describe_string(node.get<StringArray>()->values.front());
}

bool is_scalar_array(Node const& node)
{
    switch (node.kind()) {
    case NodeKind::BooleanArray:
    case NodeKind::FloatArray:
    case NodeKind::IntegerArray:
    case NodeKind::StringArray: return true;
    default: return false;
    }
}

std::string invalid_type(std::string_view unexpected, std::string_view expected)
{
    std::string message = "invalid type: ";
    message.append(unexpected).append(", expected ").append(expected);
    return message;
}

// A failure of record filling before it is placed: its message and the index of the token of
// the value or key concerned.
struct Failure {
    std::string message;
    std::size_t token;
    RuxCode code = RuxCode::Other;
};
template <typename T>
using Outcome = std::expected<T, Failure>;

std::unexpected<Failure> fail_at(std::size_t token, std::string message, RuxCode code = RuxCode::Other)
{
    return std::unexpected(Failure{std::move(message), token, code});
}

// Only a message needs token places, so the token list is not kept: lexing the text again
// gives the same list.
RuxError placed(std::string_view text, Failure failure)
{
    RuxError error{std::move(failure.message), {}, failure.code};
    // If the index lies outside the list, the error keeps its default position and still carries
    // its message and code.
    if (auto spans = detail::lex_spans(text); spans && failure.token < spans->size())
        error.position = support::position_at(text, (*spans)[failure.token].begin());
    return error;
}

// A value a shape does not take: an empty section fails its emptiness check first.
std::unexpected<Failure> reject(Node const& node, std::string_view expected)
{
    if (auto const* section = node.get<Section>(); section && section->body.empty())
        return fail_at(node.place, "AST cannot be empty.", RuxCode::EmptyValue);
    return fail_at(node.place, invalid_type(describe(node), expected));
}

std::string take_key(Node& node)
{
    // The key is moved out, which leaves the node's own key unspecified. Alternatives without a
    // key member give an empty string.
    return std::visit(
        [](auto& alternative) -> std::string {
            if constexpr (requires { alternative.key; })
                return std::move(alternative.key);
            else
                return {};
        },
        node.value);
}

Outcome<bool> to_boolean(Node& node)
{
    if (auto const* entry = node.get<BooleanEntry>())
        return entry->value;
    return reject(node, "a boolean");
}

Outcome<std::string> to_string(Node& node)
{
    // The text is moved, not copied, so a string value can be converted just once.
    if (auto* entry = node.get<StringEntry>())
        return std::move(entry->value);
    return reject(node, "a string");
}

// A repeated key keeps the later value.
Outcome<StringMap> to_string_map(Body& body, std::size_t opening)
{
    // Emptiness is judged before comments are skipped: a body holding nothing but comments passes
    // and gives an empty map.
    if (body.empty())
        return fail_at(opening, "AST cannot be empty.", RuxCode::EmptyValue);
    StringMap map;
    for (Node& node : body) {
        if (node.kind() == NodeKind::Comment)
            continue;
        // Taking the key before converting the value is harmless to the error path, as reject
        // describes the value and places it by token index without using the key.
        std::string key = take_key(node);
        std::string value = TRY(to_string(node));
        map.insert_or_assign(std::move(key), std::move(value));
    }
    return map;
}

Outcome<StringMap> to_string_map(Node& node)
{
    if (auto* section = node.get<Section>())
        return to_string_map(section->body, node.place);
    return reject(node, "a map");
}

// A scalar array's first element is the token after its bracket.
Outcome<std::vector<std::string>> to_strings(Node& node)
{
    if (auto* array = node.get<StringArray>())
        return std::move(array->values);
    // For [1, 2] the failure lands on the 1, not on the bracket, and reads: invalid type: integer
    // `1`, expected a string.
    if (is_scalar_array(node))
        return fail_at(node.place + 1, invalid_type(describe_first(node), "a string"));
    if (auto const* array = node.get<SectionArray>()) {
        // A section array without bodies has no element of the wrong type, so it is accepted as an
        // empty list of strings. With bodies, the first one decides the failure, and its emptiness
        // is reported ahead of its type.
        if (array->bodies.empty())
            return std::vector<std::string>();
        std::size_t const opening = array->opening(0);
        if (array->bodies.front().empty())
            return fail_at(opening, "AST cannot be empty.", RuxCode::EmptyValue);
        return fail_at(opening, invalid_type("map", "a string"));
    }
    return reject(node, "a sequence");
}

Outcome<std::vector<StringMap>> to_string_maps(Node& node)
{
    if (auto* array = node.get<SectionArray>()) {
        std::vector<StringMap> maps;
        maps.reserve(array->bodies.size());
        // The first body that fails ends the loop, and the maps built so far are dropped. An array
        // without bodies gives an empty list.
        for (std::size_t i = 0; i < array->bodies.size(); ++i) {
            StringMap map = TRY(to_string_map(array->bodies[i], array->opening(i)));
            maps.push_back(std::move(map));
        }
        return maps;
    }
    if (is_scalar_array(node))
        return fail_at(node.place + 1, invalid_type(describe_first(node), "a map"));
    return reject(node, "a sequence");
}

// Sections nest to any depth, so the walk keeps its own stack. It visits sections in document
// order, so the first empty one is the one reported.
Outcome<void> walk_ignored(Node const& node)
{
    // Exactly one of the two pointers is set. opening matters only for a body, as the place to
    // report if it turns out empty.
    struct Item {
        Node const* node;  // a value to look into, or
        Body const* body;  // a section body to check and then walk
        std::size_t opening;
    };
    std::vector<Item> pending{{&node, nullptr, 0}};
    while (!pending.empty()) {
        // The item is copied before it is popped, because the pushes below may reallocate the
        // stack.
        Item const item = pending.back();
        pending.pop_back();
        if (item.body) {
            if (item.body->empty())
                return fail_at(item.opening, "AST cannot be empty.", RuxCode::EmptyValue);
            // Children are pushed last to first so that the first is popped next. With children b
            // and c, b and everything nested in it is finished before c is looked at.
            for (auto child = item.body->rbegin(); child != item.body->rend(); ++child)
                pending.push_back({&*child, nullptr, 0});
        } else if (auto const* section = item.node->get<Section>()) {
            pending.push_back({nullptr, &section->body, item.node->place});
        } else if (auto const* array = item.node->get<SectionArray>()) {
            // Counting down keeps the same order for bodies. The test happens before the
            // decrement, so an array of size 0 runs no rounds and the unsigned index is never used
            // after wrapping.
            for (std::size_t i = array->bodies.size(); i-- > 0;)
                pending.push_back({nullptr, &array->bodies[i], array->opening(i)});
        }
    }
    return {};
}

template <typename T>
Result<void> store(std::string_view text, std::optional<T>& field, Outcome<T> value)
{
    // The field is filled only on success, so after a failure it is still empty. Failures of the
    // conversions get their line and column here.
    if (!value)
        return std::unexpected(placed(text, std::move(value).error()));
    field.emplace(std::move(*value));
    return {};
}

}  // namespace

Result<Reader> Reader::from_str(std::string_view text)
{
    // A parse failure is returned before a Reader is made, so reading starts only once the whole
    // text has parsed.
    Body nodes = TRY(detail::parse_text(text));
    return Reader(text, std::move(nodes));
}

std::optional<std::string_view> Reader::next_key()
{
    // Clearing the selection first means that none is left once the statements run out. The
    // pointer refers into m_nodes, so that list must not be resized while a statement is selected.
    m_pending = nullptr;
    while (m_next < m_nodes.size()) {
        Node& node = m_nodes[m_next++];
        if (node.kind() != NodeKind::Comment) {
            m_pending = &node;
            return node.key();
        }
    }
    return std::nullopt;
}

Result<void> Reader::claim(bool filled) const
{
    // Each read calls this before converting, so a repeated key is reported as a duplicate even if
    // its second value also has the wrong type. The failure is placed at the repeated key, not at
    // its value. The key is still intact because conversions take only the keys of nested
    // statements.
    if (filled)
        return std::unexpected(
            placed(m_text, {"duplicate field `" + std::string(m_pending->key()) + "`", m_pending->key_place()}));
    return {};
}

Result<void> Reader::read(std::optional<bool>& field)
{
    // The other overloads follow the same two steps and differ in the conversion they choose. All
    // of them dereference m_pending, which next_key must have set.
    TRY_VOID(claim(field.has_value()));
    return store(m_text, field, to_boolean(*m_pending));
}

Result<void> Reader::read(std::optional<std::string>& field)
{
    TRY_VOID(claim(field.has_value()));
    return store(m_text, field, to_string(*m_pending));
}

Result<void> Reader::read(std::optional<std::vector<std::string>>& field)
{
    TRY_VOID(claim(field.has_value()));
    return store(m_text, field, to_strings(*m_pending));
}

Result<void> Reader::read(std::optional<StringMap>& field)
{
    TRY_VOID(claim(field.has_value()));
    return store(m_text, field, to_string_map(*m_pending));
}

Result<void> Reader::read(std::optional<std::vector<StringMap>>& field)
{
    TRY_VOID(claim(field.has_value()));
    return store(m_text, field, to_string_maps(*m_pending));
}

Result<void> Reader::skip()
{
    // An unwanted value may have any type, but an empty section at any depth inside it still
    // fails, just as it would if it were read.
    if (auto walked = walk_ignored(*m_pending); !walked)
        return std::unexpected(placed(m_text, std::move(walked).error()));
    return {};
}

support::TextPosition Reader::position(std::optional<std::size_t> element) const
{
    auto spans = detail::lex_spans(m_text);
    // Without a selected statement, or with a place outside the token list, the default position
    // is returned.
    if (!spans || m_pending == nullptr || m_pending->place >= spans->size())
        return {};
    std::size_t at = m_pending->place;
    if (element) {
        std::size_t strings = 0;
        // Elements count from 0 and only string tokens are counted, so commas and comments do not
        // shift the index. For ["a", "b"] and element 1, "a" raises strings to 1 and "b" then
        // matches.
        while (++at < spans->size() && (*spans)[at].kind() != TokenType::CloseBracket)
            if ((*spans)[at].kind() == TokenType::UserString && strings++ == *element)
                break;
        // The loop also ends at the closing bracket or the end of the list. Landing on a string
        // token is what tells a found element from an index that is too large.
        if (at >= spans->size() || (*spans)[at].kind() != TokenType::UserString)
            return {};
    }
    return support::position_at(m_text, (*spans)[at].begin());
}

RuxError missing_field(std::string_view name)
{
    // An absent field has no token to point at, so the position stays at its default and the name
    // travels in the error beside the message.
    return {"missing field `" + std::string(name) + "`", {}, RuxCode::MissingField, std::string(name)};
}

}  // namespace rux
