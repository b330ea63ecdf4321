// The HTTP decisions serve makes by itself: ranges, dates, tags, Host names and target paths.
#include "dev/http_rules.h"

#include <gtest/gtest.h>

#include "dev/watch.h"

namespace {

using verdel::dev::ByteRange;
using verdel::dev::RangeAnswer;
using Kind = RangeAnswer::Kind;

// Checks answer_range against a body of 100 bytes. There are three outcomes: partial with the
// ranges to send, unsatisfiable when the header is well formed but no range touches the body, and
// whole when the header is to be ignored.
TEST(HttpRules, ByteRanges)
{
    // The expected ranges are {first byte, length}, not {first, last}: "bytes=0-9" gives {0, 10}
    // and "bytes=-5" gives {95, 5}.
    struct Case {
        std::string_view header;
        RangeAnswer expected;
    };
    // A default RangeAnswer stands for sending the whole body.
    RangeAnswer const whole{};
    RangeAnswer const unsatisfiable{Kind::Unsatisfiable, {}};
    auto partial = [](std::vector<ByteRange> ranges) { return RangeAnswer{Kind::Partial, std::move(ranges)}; };
    // Byte 100 is one past the end, so "bytes=100-" cannot be met, while "bytes=100-200, 0-1"
    // drops the first range and keeps {0, 2}. Ranges that share even one byte, as 0-9 and 9-10 do,
    // turn the answer into the whole body, and so do the 17 ranges of the long row.
    Case const cases[] = {
        {"bytes=0-9", partial({{0, 10}})},
        {"bytes=90-", partial({{90, 10}})},
        {"bytes=-5", partial({{95, 5}})},
        {"bytes=-500", partial({{0, 100}})},  // a suffix longer than the body is all of it
        {"bytes=50-1000", partial({{50, 50}})},  // the end is clipped to the body
        {"BYTES=1-1", partial({{1, 1}})},
        {"bytes=0-0, 10-19, 90-", partial({{0, 1}, {10, 10}, {90, 10}})},
        {"bytes=10-19,0-0", partial({{10, 10}, {0, 1}})},  // in the order asked
        {"bytes= 0-1 ,, 5-6", partial({{0, 2}, {5, 2}})},
        {"bytes=100-200, 0-1", partial({{0, 2}})},  // the satisfiable ones only
        {"bytes=100-", unsatisfiable},
        {"bytes=100-200, 300-", unsatisfiable},
        {"bytes=-0", unsatisfiable},
        {"bytes=0-9, 5-14", whole},  // overlapping
        {"bytes=0-9, 9-10", whole},
        {"bytes=0-0,2-2,4-4,6-6,8-8,10-10,12-12,14-14,16-16,18-18,20-20,22-22,24-24,26-26,28-28,30-30,32-32",
         whole},  // more than 16
        {"bytes=9-1", whole},  // malformed: the range set is ignored
        {"bytes=a-b", whole},
        {"bytes=", whole},
        {"bytes=5", whole},
        {"items=0-1", whole},
        {"", whole},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(verdel::dev::answer_range(c.header, 100), c.expected);
    }
    // An empty body has no byte 0, so even an open range from 0 is unsatisfiable.
    EXPECT_EQ(verdel::dev::answer_range("bytes=0-", 0), unsatisfiable);
}

// Dates must survive the trip in both directions, and a date that is not understood gives nullopt
// rather than some default time.
TEST(HttpRules, DatesAndTags)
{
    EXPECT_EQ(verdel::dev::http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(verdel::dev::parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    // Only the fixed form with a short day name and GMT is read. The two older HTTP forms are
    // refused, as are another zone name, an unknown month and a day out of range.
    for (std::string_view bad :
         {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 36 Nov 1994 08:49:37 GMT", ""})
        EXPECT_EQ(verdel::dev::parse_http_date(bad), std::nullopt) << bad;

    // The first argument is the If-None-Match value, the second the current tag. One match
    // anywhere in the list is a hit, and an empty value is none.
    EXPECT_TRUE(verdel::dev::none_match_hits("\"a-1\"", "\"a-1\""));
    EXPECT_TRUE(verdel::dev::none_match_hits("\"x\", W/\"a-1\"", "\"a-1\""));  // weak comparison
    EXPECT_TRUE(verdel::dev::none_match_hits("*", "\"a-1\""));
    EXPECT_FALSE(verdel::dev::none_match_hits("\"a-2\"", "\"a-1\""));
    EXPECT_FALSE(verdel::dev::none_match_hits("", "\"a-1\""));
}

// The second argument of host_is_local is an extra name that counts as local besides the loopback
// ones.
TEST(HttpRules, HostsThatNameThisMachine)
{
    // Case, a trailing dot and a port make no difference, and any 127.x.y.z address counts, also
    // when mapped into IPv6.
    for (std::string_view host : {"localhost", "LocalHost:4000", "localhost.", "127.0.0.1", "127.0.0.1:8080",
                                  "127.1.2.3", "[::1]", "[::1]:4000", "[::ffff:127.0.0.1]"})
        EXPECT_TRUE(verdel::dev::host_is_local(host, "127.0.0.1")) << host;
    // The whole name has to match, not a part of it, and a malformed port or an open bracket fails
    // the lot.
    for (std::string_view host :
         {"example.com", "evil.localhost.example", "10.0.0.1", "[::2]", "localhost:x", "127.0.0.1:80:80", "[::1", ""})
        EXPECT_FALSE(verdel::dev::host_is_local(host, "127.0.0.1")) << host;
    // The given name is matched without its port, and an IPv6 address without its brackets.
    EXPECT_TRUE(verdel::dev::host_is_local("box.lan:4000", "box.lan"));
    EXPECT_TRUE(verdel::dev::host_is_local("[fe80::1]:4000", "fe80::1"));

    // An origin is a scheme and a host with an optional port. A path after it, a missing host or a
    // missing scheme makes it not local.
    EXPECT_TRUE(verdel::dev::origin_is_local("http://localhost:4000", "127.0.0.1"));
    EXPECT_TRUE(verdel::dev::origin_is_local("https://[::1]", "127.0.0.1"));
    for (std::string_view origin : {"http://evil.example", "null", "file://", "http://localhost:4000/x", "localhost"})
        EXPECT_FALSE(verdel::dev::origin_is_local(origin, "127.0.0.1")) << origin;
}

TEST(HttpRules, TargetPaths)
{
    // The query and fragment are cut off before decoding, so the bad escape %zz in the query does
    // no harm.
    EXPECT_EQ(verdel::dev::decode_target_path("/a%20b/c?x=%zz#f"), "/a b/c");
    // Decoding does not resolve "..": whoever maps the result to a file has to deal with such
    // segments.
    EXPECT_EQ(verdel::dev::decode_target_path("/static%2f..%2fconfig.rux"), "/static/../config.rux");
    // The length is given because the string holds a NUL, at which a plain literal would end.
    EXPECT_EQ(verdel::dev::decode_target_path("/x%00"), std::string("/x\0", 3));
    for (std::string_view bad : {"x", "http://host/", "*", "/%", "/%4", "/%g0"})
        EXPECT_EQ(verdel::dev::decode_target_path(bad), std::nullopt) << bad;
}

TEST(Watch, EditorScratchFiles)
{
    // A swap file needs both the leading dot and the ending, and the "#" form needs one at each
    // end.
    for (std::string_view name : {".about.epelta.swp", ".about.epelta.swo", ".x.swx", "about.epelta~", "4913", "5036",
                                  ".#about.epelta", "#about.epelta#"})
        EXPECT_TRUE(verdel::dev::is_editor_scratch(name)) << name;
    // Near misses: "4914" shows that not every name made of digits counts, and ".swp" has no file
    // name in the middle.
    for (std::string_view name : {"about.epelta", ".swp", "notes.swp", "4914", "2024", "#tag", ".hidden", "a#"})
        EXPECT_FALSE(verdel::dev::is_editor_scratch(name)) << name;
}

}  // namespace
