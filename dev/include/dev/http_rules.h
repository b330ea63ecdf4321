// The parts of HTTP that serve decides by itself, as pure functions over header texts: the path a
// target names, byte ranges, dates and entity tags, and which Host names the preview answers.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdel::dev {

// The path of an origin-form target ("/a%20b?x" is "/a b"), percent-decoded; none when the target
// does not start with "/" or holds a malformed escape.
std::optional<std::string> decode_target_path(std::string_view target);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;

    friend bool operator==(ByteRange const&, ByteRange const&) = default;
};

// What a Range header asks of a representation of size bytes. A header that is not a valid bytes
// range set, or whose ranges overlap or are more than max_ranges, is answered with the whole body;
// a valid set with no range inside the body is unsatisfiable (416).
struct RangeAnswer {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::vector<ByteRange> ranges;  // Partial: the satisfiable ranges in the order asked

    friend bool operator==(RangeAnswer const&, RangeAnswer const&) = default;
};
inline constexpr std::size_t max_ranges = 16;
RangeAnswer answer_range(std::string_view header, std::uint64_t size);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), and back; other forms are none.
std::string http_date(std::time_t time);
std::optional<std::time_t> parse_http_date(std::string_view text);

// Whether an If-None-Match list names tag (weak comparison, "*" matches any).
bool none_match_hits(std::string_view header, std::string_view tag);

// Whether a Host header names this machine: "localhost", a loopback address, or bound (the
// address the server listens on), each with or without a port.
bool host_is_local(std::string_view host, std::string_view bound);

// Whether an Origin header ("http://localhost:4000") names such a host.
bool origin_is_local(std::string_view origin, std::string_view bound);

}  // namespace verdel::dev
