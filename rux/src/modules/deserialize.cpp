#include "rux/deserialize.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "modules/lexer_internal.h"
#include "modules/parser_internal.h"
#include "rux/parser.h"
#include "rux/token_stream.h"

namespace rux::detail {

// The same steps as lex, TokenStream::create and parse, over the compact token form.
Result<Body> parse_document(std::string_view text)
{
    if (text.size() > raw_text_limit) {
        std::vector<Token> full = TRY(lex(text));
        TokenStream full_stream = TRY(TokenStream::create(std::move(full)));
        return parse(full_stream);
    }
    std::vector<RawToken> tokens = TRY(lex_raw(text));
    if (tokens.empty())
        return fail("Token stream cannot be empty.");
    RawStream stream(text, std::move(tokens));
    Body nodes;
    while (!stream.at_end())
        TRY_VOID(parse_into(stream, nodes));
    return nodes;
}

Result<void> check_not_empty(Body const& body)
{
    if (body.empty())
        return fail("AST cannot be empty.");
    return {};
}

namespace {

RuxError invalid_type(std::string_view unexpected, std::string_view expected)
{
    std::string message = "invalid type: ";
    message.append(unexpected).append(", expected ").append(expected);
    return { std::move(message) };
}

std::string describe_boolean(bool value)
{
    return value ? "boolean `true`" : "boolean `false`";
}

template <typename Integer>
std::string describe_integer(Integer value)
{
    return "integer `" + std::to_string(value) + "`";
}

std::string describe(Node const& node)
{
    switch (node.kind()) {
    case NodeKind::BooleanEntry: return describe_boolean(node.get<BooleanEntry>()->value);
    case NodeKind::StringEntry: return describe_string(node.get<StringEntry>()->value);
    case NodeKind::FloatEntry: return "floating point `" + describe_float(node.get<FloatEntry>()->value) + "`";
    // Entries are offered signed: the stored bits read as two's complement.
    case NodeKind::IntegerEntry: return describe_integer(static_cast<std::int64_t>(node.get<IntegerEntry>()->value));
    case NodeKind::Section: return "map";
    case NodeKind::Comment: return "unit value";   // never offered: keys skip comments
    default: return "sequence";
    }
}

} // namespace

RuxError reject(Node const& node, std::string_view expected)
{
    if (auto const* section = node.get<Section>(); section && section->body.empty())
        return { "AST cannot be empty." };
    return invalid_type(describe(node), expected);
}

RuxError reject(Element const& element, std::string_view expected)
{
    if (auto const* section = std::get_if<SectionBody>(&element); section && section->nodes->empty())
        return { "AST cannot be empty." };
    std::string unexpected;
    if (auto const* boolean = std::get_if<bool>(&element))
        unexpected = describe_boolean(*boolean);
    else if (auto const* integer = std::get_if<std::uint64_t>(&element))
        unexpected = describe_integer(*integer);   // array elements stay unsigned
    else if (auto const* number = std::get_if<double>(&element))
        unexpected = "floating point `" + describe_float(*number) + "`";
    else if (auto const* text = std::get_if<std::string*>(&element))
        unexpected = describe_string(**text);
    else
        unexpected = "map";
    return invalid_type(unexpected, expected);
}

// Shortest digits that read back as the same double, spelled out without an exponent.
std::string describe_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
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
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Digits before the decimal point.
    long const point = static_cast<long>(exponent) + 1;
    long const length = static_cast<long>(digits.size());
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

RuxError duplicate_field(std::string_view name)
{
    return { "duplicate field `" + std::string(name) + "`" };
}

RuxError missing_field(std::string_view name)
{
    return { "missing field `" + std::string(name) + "`" };
}

// Sections nest to any depth, so the walk keeps its own stack of bodies. The only failure is
// an empty section, so the order of the visit cannot change the outcome.
Result<void> walk_ignored(Node const& node)
{
    std::vector<Body const*> pending;
    auto visit = [&](Node const& value) -> Result<void> {
        if (auto const* section = value.get<Section>()) {
            TRY_VOID(check_not_empty(section->body));
            pending.push_back(&section->body);
        } else if (auto const* array = value.get<SectionArray>()) {
            for (Body const& body : array->bodies) {
                TRY_VOID(check_not_empty(body));
                pending.push_back(&body);
            }
        }
        return {};
    };
    TRY_VOID(visit(node));
    while (!pending.empty()) {
        Body const* body = pending.back();
        pending.pop_back();
        for (Node const& child : *body)
            TRY_VOID(visit(child));
    }
    return {};
}

std::string take_key(Node& node)
{
    return std::visit(
        [](auto& alternative) -> std::string {
            if constexpr (requires { alternative.key; })
                return std::move(alternative.key);
            else
                return {};
        },
        node.value);
}

} // namespace rux::detail
