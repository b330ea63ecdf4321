/*
 * Holds the decisions a development server makes about HTTP text: request paths, byte ranges,
 * dates, entity tags, and whether a Host or Origin is local. The functions keep no state and do no
 * network or file access, so each answer depends on the arguments alone. Input that cannot be
 * parsed leads to a plain fallback instead of an exception: none, false, or the whole body for a
 * range. trim() and number() underlie most of the parsing, so a change in what they accept shifts
 * several rules at once.
 */
#include "dev/http_rules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <charconv>

namespace verdel::dev {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strips only spaces and tabs, the optional whitespace HTTP allows around values. The result is a
// view into the argument and lives no longer than it.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Accepts digits only, from first to last character. "12a" fails because parsing stops early, "+5"
// because of its sign, and a value too large for 64 bits because from_chars reports it.
std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The order matches tm_wday, where Sunday is 0, and tm_mon, where January is 0, as both are used
// as indexes. Fixed English names keep dates independent of the locale.
constexpr std::array<std::string_view, 7> day_names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_loopback_address(std::string_view text)
{
    std::string address{text};
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

// The host part of a Host header: "[::1]:4000" is "::1", "a:80" is "a"; none when malformed.
std::optional<std::string_view> host_part(std::string_view host)
{
    if (host.starts_with('[')) {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view rest = host.substr(close + 1);
        // After the bracket there may be nothing or a colon and a numeric port; "[::1]x" and
        // "[::1]:" are both malformed.
        if (!rest.empty() && (!rest.starts_with(':') || !number(rest.substr(1))))
            return std::nullopt;
        return host.substr(1, close - 1);
    }
    std::size_t colon = host.find(':');
    if (colon == std::string_view::npos)
        return host;
    // A second colon means an IPv6 address without brackets, where address and port cannot be told
    // apart.
    if (host.find(':', colon + 1) != std::string_view::npos || !number(host.substr(colon + 1)))
        return std::nullopt;
    return host.substr(0, colon);
}

// Ignores case, as host names and scheme names do. The casts are needed because tolower is
// undefined for negative char values.
bool same_name(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::optional<std::string> decode_target_path(std::string_view target)
{
    // The query is cut off before decoding, so an encoded %3F stays part of the path: "/a%3Fb?x=1"
    // becomes "/a?b".
    target = target.substr(0, target.find_first_of("?#"));
    if (!target.starts_with('/'))
        return std::nullopt;
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            path += target[i];
            continue;
        }
        // Both hex digits must be there: in "/a%2" the percent sign is at 2 and 2 + 2 reaches the
        // size, so the target is refused.
        if (i + 2 >= target.size())
            return std::nullopt;
        int high = hex_digit(target[i + 1]);
        int low = hex_digit(target[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the percent sign. Decoded characters
        // are not looked at again, so "%2541" becomes "%41" and not "A".
        i += 2;
    }
    return path;
}

// Malformed headers, other units, too many ranges and overlaps give the default answer, as if no
// range had been asked for. A well-formed header that selects no byte is Unsatisfiable. Otherwise
// the ranges come back in the order requested.
RangeAnswer answer_range(std::string_view header, std::uint64_t size)
{
    RangeAnswer whole;
    header = trim(header);
    if (header.size() < 6 || !same_name(header.substr(0, 6), "bytes="))
        return whole;
    std::vector<ByteRange> ranges;
    std::size_t asked = 0;
    std::string_view rest = header.substr(6);
    // The bound includes rest.size() so that text after the last comma is handled; start then
    // becomes size + 1 and ends the loop.
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t comma = std::min(rest.find(',', start), rest.size());
        std::string_view element = trim(rest.substr(start, comma - start));
        start = comma + 1;
        if (element.empty())
            continue;  // empty list elements are allowed
        // Counts requested elements, including those that select nothing, so the limit bounds the
        // parsing work too.
        if (++asked > max_ranges)
            return whole;
        std::size_t dash = element.find('-');
        if (dash == std::string_view::npos)
            return whole;
        std::string_view from = trim(element.substr(0, dash)), to = trim(element.substr(dash + 1));
        if (from.empty()) {
            // A suffix: the last n bytes.
            auto suffix = number(to);
            if (!suffix)
                return whole;
            // For 100 bytes, "-30" gives first 70 and length 30, and "-500" is cut to all 100.
            // "-0" adds no range but was counted, so alone it makes the request unsatisfiable.
            if (*suffix > 0 && size > 0) {
                std::uint64_t length = std::min(*suffix, size);
                ranges.push_back(ByteRange{size - length, length});
            }
            continue;
        }
        auto first = number(from);
        // An open end such as "5-" is valid, so it has to be kept apart from an end that fails to
        // parse.
        std::optional<std::uint64_t> last = to.empty() ? std::optional<std::uint64_t>{} : number(to);
        if (!first || (!to.empty() && (!last || *last < *first)))
            return whole;
        if (*first >= size)
            continue;  // not satisfiable by itself
        // An end past the body is cut back: "90-200" of 100 bytes ends at 99, length 10. size - 1
        // cannot wrap, since first is below size here.
        std::uint64_t end = last ? std::min(*last, size - 1) : size - 1;
        ranges.push_back(ByteRange{*first, end - *first + 1});
    }
    if (asked == 0)
        return whole;
    if (ranges.empty())
        return RangeAnswer{RangeAnswer::Kind::Unsatisfiable, {}};
    // Overlapping ranges cost more than they save: the whole body instead.
    std::vector<ByteRange> sorted = ranges;
    // A copy is sorted to keep the requested order for the answer. Once sorted, comparing
    // neighbours is enough to find an overlap. Ranges that merely touch pass: 0-4 and 5-9 compare
    // 5 with 0 + 5.
    std::ranges::sort(sorted, {}, &ByteRange::first);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].first < sorted[i - 1].first + sorted[i - 1].length)
            return whole;
    return RangeAnswer{RangeAnswer::Kind::Partial, std::move(ranges)};
}

std::string http_date(std::time_t time)
{
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", day_names[parts.tm_wday].data(),
                  parts.tm_mday, month_names[parts.tm_mon].data(), parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return text;
}

std::optional<std::time_t> parse_http_date(std::string_view text)
{
    text = trim(text);
    // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed places.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' '
        || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    // Fields are exactly as wide as given and must be all digits, so a day padded with a space is
    // refused.
    auto field = [&](std::size_t at, std::size_t length) { return number(text.substr(at, length)); };
    auto day = field(5, 2), year = field(12, 4), hour = field(17, 2), minute = field(20, 2), second = field(23, 2);
    auto month = std::ranges::find(month_names, text.substr(8, 3));
    // A second of 60 is let through because a leap second can be written that way.
    if (!day || !year || !hour || !minute || !second || month == month_names.end() || *day < 1 || *day > 31
        || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_mday = static_cast<int>(*day);
    parts.tm_mon = static_cast<int>(month - month_names.begin());
    parts.tm_year = static_cast<int>(*year) - 1900;
    parts.tm_hour = static_cast<int>(*hour);
    parts.tm_min = static_cast<int>(*minute);
    parts.tm_sec = static_cast<int>(*second);
    // Reads the fields as UTC, where mktime would apply the local time zone. It also normalises,
    // so 31 Feb 1994 becomes 3 March.
    return ::timegm(&parts);
}

// Compares weakly, as If-None-Match requires: the W/ mark is dropped on both sides, so W/"a"
// matches "a". A "*" in the list matches any tag.
bool none_match_hits(std::string_view header, std::string_view tag)
{
    auto opaque = [](std::string_view t) { return trim(t.starts_with("W/") ? t.substr(2) : t); };
    std::string_view wanted = opaque(tag);
    for (std::size_t start = 0; start <= header.size();) {
        std::size_t comma = std::min(header.find(',', start), header.size());
        std::string_view one = trim(header.substr(start, comma - start));
        if (one == "*" || (!one.empty() && opaque(one) == wanted))
            return true;
        start = comma + 1;
    }
    return false;
}

// Accepts localhost, loopback addresses and the address the server is bound to. The port must be
// well formed but is not compared.
bool host_is_local(std::string_view host, std::string_view bound)
{
    auto name = host_part(trim(host));
    if (!name || name->empty())
        return false;
    std::string_view bare = *name;
    if (bare.ends_with('.'))
        bare.remove_suffix(1);  // "localhost." is the same name
    if (same_name(bare, "localhost") || is_loopback_address(bare))
        return true;
    // host_part() has already taken the brackets off the host, so they come off the bound address
    // too. The two are compared as text, so both must spell the address alike.
    std::string_view bound_bare =
        bound.starts_with('[') && bound.ends_with(']') ? bound.substr(1, bound.size() - 2) : bound;
    return same_name(bare, bound_bare);
}

// An origin is a scheme and a host with nothing after it, so a slash beyond the scheme refuses it.
// Other schemes and the literal "null" match neither prefix and give false.
bool origin_is_local(std::string_view origin, std::string_view bound)
{
    origin = trim(origin);
    for (std::string_view scheme : {"http://", "https://"})
        if (origin.size() > scheme.size() && same_name(origin.substr(0, scheme.size()), scheme))
            return origin.find('/', scheme.size()) == std::string_view::npos
                && host_is_local(origin.substr(scheme.size()), bound);
    return false;
}

}  // namespace verdel::dev
