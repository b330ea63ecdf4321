/*
 * Turns a template value into output text through a table of named formatters, which other code
 * reads as a span or copies into a registry. Each formatter appends its result to the caller's
 * string and reports failure through its Result. The text formatters first obtain the value's
 * printed form and then rewrite it byte by byte or character by character. The date formatters
 * share one strict parser, whose result holds views into the value's text, and differ only in how
 * they lay the parts out.
 */
#include "layout/formatters.h"

#include "support/try.h"
#include "support/utf8.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace layout {

namespace {

// The text a value prints as: a string's own, a scalar's printed form (null prints nothing).
Result<std::string_view> printed(Value const& value, std::string& scratch)
{
    if (auto const text = text_of(value))
        return *text;
    // The returned view may point into scratch, so callers declare scratch beside the view and
    // keep it unchanged while reading. Printing there rather than into the output also means a
    // failed print leaves the output untouched.
    scratch.clear();
    TRY_VOID(print_unescaped(value, scratch));
    return std::string_view{scratch};
}

// Appends text with each byte that special returns a replacement for replaced by it.
template <typename Special>
void append_replaced(std::string_view text, std::string& out, Special special)
{
    // Everything before done has already been written or replaced. Unchanged bytes are appended in
    // whole runs when the next replacement, or the end of the text, is reached.
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view const replacement = special(text, i);
        // An empty replacement means "keep this byte", so special cannot be used to delete one.
        if (replacement.empty())
            continue;
        out.append(text.substr(done, i - done));
        out += replacement;
        done = i + 1;
    }
    out.append(text.substr(done));
}

// Replacements are not scanned again, but references already in the input are escaped once more:
// "&lt;" comes out as "&amp;lt;".
Result<void> escape(Value const& value, std::string& out)
{
    std::string scratch;
    std::string_view const text = TRY(printed(value, scratch));
    append_replaced(text, out, [](std::string_view all, std::size_t at) -> std::string_view {
        switch (all[at]) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        default: return {};
        }
    });
    return {};
}

constexpr char hex_digits[] = "0123456789ABCDEF";

// Percent-encodes byte by byte, so a multi-byte character gives several groups: "é" becomes
// "%C3%A9" and a space "%20". The slash is kept, which leaves the separators of a path intact,
// while "?", "&" and "=" are encoded.
Result<void> url(Value const& value, std::string& out)
{
    std::string scratch;
    std::string_view const text = TRY(printed(value, scratch));
    for (char const c : text) {
        bool const unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            out += c;
            continue;
        }
        // Where char is signed, a byte above 0x7F would be negative and index outside hex_digits;
        // the cast keeps both halves within 0 to 15.
        auto const byte = static_cast<std::uint8_t>(c);
        out += '%';
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0xF];
    }
    return {};
}

// A JSON string literal. Besides what JSON requires, "<", ">" and "&" and the two line separators
// JavaScript does not allow in strings are escaped, so the literal is safe inside a script element.
Result<void> json(Value const& value, std::string& out)
{
    // Null is handled first because its printed form is empty, which would not be a JSON value.
    if (std::holds_alternative<std::monostate>(value.node)) {
        out += "null";
        return {};
    }
    std::optional<std::string_view> const string = text_of(value);
    if (!string)
        return print_unescaped(value, out);  // booleans and numbers are JSON already
    std::string_view const text = *string;
    // A template for control characters: only positions 4 and 5 change. It lives outside the
    // lambda because the returned view points into it; append_replaced copies that view before it
    // asks about the next byte.
    std::array<char, 7> escaped{'\\', 'u', '0', '0', '0', '0', '\0'};
    // The output may already hold earlier text; the separator search below begins here so that
    // only this literal is altered.
    std::size_t const start = out.size();
    out += '"';
    append_replaced(text, out, [&escaped](std::string_view all, std::size_t at) -> std::string_view {
        auto const byte = static_cast<std::uint8_t>(all[at]);
        switch (byte) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '<': return "\\u003c";
        case '>': return "\\u003e";
        case '&': return "\\u0026";
        default: break;
        }
        if (byte < 0x20) {
            escaped[4] = hex_digits[byte >> 4];
            escaped[5] = hex_digits[byte & 0xF];
            return {escaped.data(), 6};
        }
        return {};
    });
    out += '"';
    // U+2028 and U+2029 are three bytes each; they are rare, so they are replaced afterwards.
    for (std::size_t at = out.find("\xE2\x80", start); at != std::string::npos; at = out.find("\xE2\x80", at + 1)) {
        // The first two bytes are shared by other punctuation, so the third decides. The
        // replacement is chosen before replace changes the string, and the search goes on from
        // inside the inserted ASCII text, which cannot match again.
        if (at + 2 < out.size() && (out[at + 2] == '\xA8' || out[at + 2] == '\xA9'))
            out.replace(at, 3, out[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
    return {};
}

// The text with tags and comments taken out; character references stay as written. A '<' that
// does not start a tag (not followed by a letter, '/', '!' or '?') is text.
Result<void> strip_html(Value const& value, std::string& out)
{
    std::string scratch;
    std::string_view const text = TRY(printed(value, scratch));
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Text from done up to at is kept but not yet written. It is flushed when a tag starts, and
    // done then jumps past the tag, so "a<b>c" appends "a" and later "c".
    std::size_t done = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '<' || at + 1 >= text.size()
            || !(is_letter(text[at + 1]) || text[at + 1] == '/' || text[at + 1] == '!' || text[at + 1] == '?')) {
            ++at;
            continue;
        }
        // The text before the tag is written before its end is looked for, so it survives even if
        // the tag never closes.
        out.append(text.substr(done, at - done));
        std::size_t end = std::string_view::npos;
        if (text.substr(at).starts_with("<!--")) {
            end = text.find("-->", at + 4);
            // The end is the position of the final '>', hence two past the start of "-->". A
            // missing terminator stays npos, since adding to it would wrap around to a small
            // position.
            end = end == std::string_view::npos ? end : end + 2;
        } else {
            // A '>' inside a quoted attribute value does not end the tag.
            char quote = 0;
            // The last character that was not white space. A quote opens an attribute value only
            // after '=', so a stray apostrophe, as in <p don't>, does not hide the closing '>'.
            char last = 0;
            for (std::size_t i = at + 1; i < text.size() && end == std::string_view::npos; ++i) {
                char const c = text[i];
                if (quote) {
                    quote = c == quote ? 0 : quote;
                } else if ((c == '"' || c == '\'') && last == '=') {
                    quote = c;
                } else if (c == '>') {
                    end = i;
                }
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                    last = c;
            }
        }
        // A tag left open takes the rest of the text.
        at = end == std::string_view::npos ? text.size() : end + 1;
        done = at;
    }
    out.append(text.substr(done));
    return {};
}

// Simple case mappings of the Latin, Greek and Cyrillic letters; every other character is its own.
char32_t upper_of(char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    // 0xF7 is the division sign, which sits among the letters but has no case; lower_of leaves out
    // the multiplication sign 0xD7 likewise.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c == 0x131)
        return 'I';
    if (c == 0x17F)
        return 'S';
    // In these ranges capital and small letters alternate with the capital on the even code: 0x101
    // goes to 0x100. The dotless i at 0x131 lies between them and is dealt with above.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c & 1 ? c - 1 : c;
    // Here the capital has the odd code instead, so 0x13A goes to 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return c & 1 ? c : c - 1;
    // Final sigma shares its capital with the ordinary sigma, so upper followed by lower gives
    // 0x3C3, not 0x3C2. It must be tested before the range below, which would yield the unassigned
    // 0x3A2.
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3C9)
        return c - 0x20;
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return c - 0x25;
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}

// Mirrors the ranges of upper_of, but is not an exact inverse: letters such as the long s and the
// dotless i have capitals that belong to another small letter.
char32_t lower_of(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c == 0x178)
        return 0xFF;
    if (c == 0x130)
        return 'i';
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c & 1 ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return c & 1 ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 0x20;
    if (c == 0x386)
        return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
        return c + 0x25;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 0x3F;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

// Encodes one code point as UTF-8 in one to four bytes. It does not check for surrogates or values
// out of range, so callers must pass a valid character.
void append_character(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Maps every character of the printed value; broken UTF-8 is copied as it is.
template <char32_t (*Map)(char32_t)>
Result<void> map_case(Value const& value, std::string& out)
{
    std::string scratch;
    std::string_view const text = TRY(printed(value, scratch));
    std::size_t at = 0;
    while (at < text.size()) {
        auto const lead = static_cast<std::uint8_t>(text[at]);
        // ASCII needs no decoding, and both mappings keep it within ASCII, so a single byte is
        // enough.
        if (lead < 0x80) {
            out += static_cast<char>(Map(lead));
            ++at;
            continue;
        }
        support::utf8::Step const step = support::utf8::step(text, at);
        if (!step.valid) {
            out.append(text.substr(at, step.length));
            at += step.length;
            continue;
        }
        // The mask drops the length bits of the lead byte. For "é", bytes C3 A9 and length 2, 0xC3
        // & 0x1F is 3, and adding the six bits 0x29 gives 0xE9; upper maps that to 0xC9, written
        // as C3 89.
        char32_t c = lead & (0x7F >> step.length);
        for (std::size_t k = 1; k < step.length; ++k)
            c = (c << 6) | (static_cast<std::uint8_t>(text[at + k]) & 0x3F);
        // The mapped character is encoded afresh because its length may differ: the two-byte
        // dotless i becomes the single byte "I".
        append_character(Map(c), out);
        at += step.length;
    }
    return {};
}

// Counts array elements, object or record keys, or the characters rather than bytes of a string.
// Null counts as 0, while other kinds, such as numbers, are an error.
Result<void> count(Value const& value, std::string& out)
{
    std::size_t counted = 0;
    if (auto const* array = std::get_if<Array>(&value.node))
        counted = array->size();
    else if (auto const* object = std::get_if<Object>(&value.node))
        counted = object->size();
    else if (auto const* record = std::get_if<Record>(&value.node))
        counted = record->keys.size();
    else if (auto const text = text_of(value))
        counted = support::utf8::count_characters(*text);
    else if (!std::holds_alternative<std::monostate>(value.node))
        return std::unexpected(TemplateError{"Expected an array, an object or a string to count, but found "
                                             + std::string(kind_name(value)) + "."});
    // A 64-bit count has at most 20 digits, so to_chars cannot run out of room and its error code
    // need not be checked. It writes no terminator, hence the explicit end.
    char digits[24];
    auto const written = std::to_chars(digits, digits + sizeof digits, counted);
    out.append(digits, written.ptr);
    return {};
}

// A date as written: YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS followed by nothing, Z or an offset ±HH:MM.
struct Date {
    // The views refer to the parsed text, so a Date must not outlive it.
    std::string_view text;
    int year = 0;
    int month = 0;
    int day = 0;
    std::string_view time = "00:00:00";
    std::string_view offset;  // "+HH:MM", "-HH:MM", or empty for Z and for none
};

// Reads exactly length digits and checks the range, both bounds included. The caller must have
// made sure that at + length lies within text.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t length, int low, int high)
{
    int number = 0;
    for (std::size_t i = at; i < at + length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        number = number * 10 + (text[i] - '0');
    }
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

// The month must be 1 to 12, as it indexes the table. Centuries are leap years only when divisible
// by 400: February has 28 days in 1900 and 29 in 2000.
int days_in_month(int year, int month)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::optional<Date> parse_date(std::string_view text)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    Date date;
    date.text = text;
    auto const year = digits_at(text, 0, 4, 0, 9999);
    auto const month = digits_at(text, 5, 2, 1, 12);
    if (!year || !month)
        return std::nullopt;
    // The day is read last because its limit depends on year and month: "2023-02-29" is rejected
    // and "2024-02-29" accepted.
    auto const day = digits_at(text, 8, 2, 1, days_in_month(*year, *month));
    if (!day)
        return std::nullopt;
    date.year = *year;
    date.month = *month;
    date.day = *day;
    if (text.size() == 10)
        return date;
    // The length test comes first, since the fixed positions after it are read without further
    // checks. Seconds stop at 59, so a leap second is refused.
    if (text.size() < 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || !digits_at(text, 11, 2, 0, 23)
        || !digits_at(text, 14, 2, 0, 59) || !digits_at(text, 17, 2, 0, 59))
        return std::nullopt;
    date.time = text.substr(11, 8);
    std::string_view const zone = text.substr(19);
    if (zone.empty() || zone == "Z")
        return date;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digits_at(zone, 1, 2, 0, 23)
        || !digits_at(zone, 4, 2, 0, 59))
        return std::nullopt;
    date.offset = zone;
    return date;
}

// Turns a failed parse into a message that quotes the text, or names the kind of a value that is
// not a string.
Result<Date> date_of(Value const& value)
{
    constexpr std::string_view expected =
        "Expected a date of the form YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, optionally followed by Z or ±HH:MM, "
        "but found ";
    std::optional<std::string_view> const text = text_of(value);
    if (!text)
        return std::unexpected(TemplateError{std::string(expected) + std::string(kind_name(value)) + "."});
    auto date = parse_date(*text);
    if (!date)
        return std::unexpected(TemplateError{std::string(expected) + "'" + std::string(*text) + "'."});
    return *date;
}

constexpr std::string_view month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

Result<void> date_long(Value const& value, std::string& out)
{
    Date const date = TRY(date_of(value));
    out += std::to_string(date.day);
    out += ' ';
    out += month_names[date.month - 1];
    out += ' ';
    // The year is copied from the text to keep its four digits, whereas the day is printed from
    // the number to lose its leading zero: "2024-03-05" gives "5 March 2024".
    out += date.text.substr(0, 4);
    return {};
}

Result<void> date_rfc822(Value const& value, std::string& out)
{
    constexpr std::string_view weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    constexpr int month_offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    Date const date = TRY(date_of(value));
    // The Gregorian weekday repeats every 400 years, which keeps the year below positive.
    int const year = date.year + 400 - (date.month < 3 ? 1 : 0);
    int const weekday = (year + year / 4 - year / 100 + year / 400 + month_offsets[date.month - 1] + date.day) % 7;
    out += weekdays[weekday];
    out += ", ";
    out += date.text.substr(8, 2);
    out += ' ';
    out += month_names[date.month - 1].substr(0, 3);
    out += ' ';
    out += date.text.substr(0, 4);
    out += ' ';
    out += date.time;
    if (date.offset.empty()) {
        out += " +0000";
    } else {
        // The colon is left out of the offset, so "+02:00" is written as "+0200". The time itself
        // is not converted.
        out += ' ';
        out += date.offset.substr(0, 3);
        out += date.offset.substr(4, 2);
    }
    return {};
}

// Fills in what the input left out: "2024-03-05" becomes "2024-03-05T00:00:00Z". A given offset is
// kept rather than converted to UTC.
Result<void> date_iso(Value const& value, std::string& out)
{
    Date const date = TRY(date_of(value));
    out += date.text.substr(0, 10);
    out += 'T';
    out += date.time;
    out += date.offset.empty() ? std::string_view{"Z"} : date.offset;
    return {};
}

Result<void> year(Value const& value, std::string& out)
{
    Date const date = TRY(date_of(value));
    out += date.text.substr(0, 4);
    return {};
}

// The names through which formatters are registered. A new formatter needs only an entry here, as
// both functions below work from this table.
constexpr NamedFormatter formatters[] = {
    {"count", count},
    {"date_iso", date_iso},
    {"date_long", date_long},
    {"date_rfc822", date_rfc822},
    {"escape", escape},
    {"json", json},
    {"lower", map_case<lower_of>},
    {"strip_html", strip_html},
    {"upper", map_case<upper_of>},
    {"url", url},
    {"year", year},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run of the program.
std::span<NamedFormatter const> standard_formatters() { return formatters; }

void add_standard_formatters(Registry& registry)
{
    for (NamedFormatter const& formatter : formatters)
        registry.add_formatter(std::string(formatter.name), formatter.format);
}

}  // namespace layout
