/*
 * Checks the standard formatters by rendering small layouts against one fixed set of values. Each
 * row names the formatter or chain in the layout text, so the tests cover how a chain is parsed
 * and run as well as what each formatter prints. One table holds exact outputs and another exact
 * error messages, both fed by the same helper. The last test fixes the list of names and its
 * order.
 */
#include "layout/formatters.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using layout::ValuePtr;
using namespace layout::testing;

ValuePtr values()
{
    // The keys from bad_month on each break the date form in one way, apart from words, which has
    // nothing of it. accents mixes scripts with letters whose case mapping is unusual, and control
    // holds what a JSON string must escape. Changing a text here changes the expected results in
    // the tables that use it.
    return obj({
        {"title", str("Tom & Jerry <3> \"quoted\" it's")},
        {"empty", str("")},
        {"number", layout::make_value(-42)},
        {"flag", layout::make_value(true)},
        {"none", layout::null_value()},
        {"items", arr({str("a"), str("b"), str("c")})},
        {"keyed", obj({{"k", str("v")}})},
        {"accents", str("Ünïcödé Straße ÿ İı Ωμέγα ς Привет Ёё")},
        {"path", str("/posts/a b?c=d&e/ü~x")},
        {"control", str("line\nbreak\ttab \\ \"q\" \x01 </script> \xE2\x80\xA8")},
        {"html", str("<p>A &amp; B</p>\n<!-- a <b>comment</b> --><a href=\"x>y\" title='z'>link</a> 1 < 2 <br/>end")},
        {"open_tag", str("before <span class=\"x")},
        {"date", str("2026-11-03")},
        {"local", str("2026-11-03T10:20:30")},
        {"offset", str("1999-12-31T08:05:09-05:30")},
        {"leap", str("2024-02-29T23:59:59Z")},
        {"old", str("0001-01-01")},
        {"bad_month", str("2026-13-01")},
        {"bad_day", str("2025-02-29")},
        {"short", str("2026-11-3")},
        {"words", str("3 November 2026")},
        {"bad_hour", str("2026-11-03T24:00:00")},
        {"zone_without_time", str("2026-11-03Z")},
        {"bad_offset", str("2026-11-03T10:20:30+2:00")},
        {"trailing", str("2026-11-03T10:20:30Zx")},
    });
}

layout::Result<std::string> render_with_formatters(std::string_view text)
{
    // No default formatter is set here, so each insertion in the tables has to name one. A layout
    // that does not compile returns its error the same way a failed render does.
    auto compiled = layout::compile(text);
    if (!compiled)
        return std::unexpected(compiled.error());
    layout::Registry registry;
    registry.add_formatter("unescaped", layout::print_unescaped);
    layout::add_standard_formatters(registry);
    registry.add_template("page", std::move(*compiled));
    return registry.render("page", values());
}

TEST(Formatters, PrintEachValueAsDocumented)
{
    struct Case {
        std::string_view name, layout, output;
    };
    // strip_html treats a < before a blank or a digit as text, skips a > inside a quoted attribute
    // and drops a comment with the tags in it. Dates without a time count as midnight and those
    // without a zone as +0000, while a given offset is printed and the clock time is not shifted.
    // Case mapping goes letter by letter: ß stays in upper case, though İ turns from two bytes
    // into the single byte i. In a chain each formatter gets the text of the one before, so 3
    // November 2026 counts 15 characters.
    Case const cases[] = {
        {"escape: the five characters", "{ title | escape }", "Tom &amp; Jerry &lt;3&gt; &quot;quoted&quot; it&#39;s"},
        {"escape: empty", "[{ empty | escape }]", "[]"},
        {"escape: number, boolean, null", "{ number | escape } { flag | escape } [{ none | escape }]", "-42 true []"},
        {"escape: non-ASCII unchanged", "{ accents | escape }", "Ünïcödé Straße ÿ İı Ωμέγα ς Привет Ёё"},
        {"url: unreserved and / kept, UTF-8 bytes encoded", "{ path | url }", "/posts/a%20b%3Fc%3Dd%26e/%C3%BC~x"},
        {"url: empty and number", "[{ empty | url }] { number | url }", "[] -42"},
        {"json: string literal", "{ title | json }", "\"Tom \\u0026 Jerry \\u003c3\\u003e \\\"quoted\\\" it's\""},
        {"json: control characters, script end, line separator", "{ control | json }",
         "\"line\\nbreak\\ttab \\\\ \\\"q\\\" \\u0001 \\u003c/script\\u003e \\u2028\""},
        {"json: empty, number, boolean, null", "{ empty | json } { number | json } { flag | json } { none | json }",
         "\"\" -42 true null"},
        {"json: non-ASCII kept", "{ accents | json }", "\"Ünïcödé Straße ÿ İı Ωμέγα ς Привет Ёё\""},
        {"strip_html: tags and comments go, references stay", "{ html | strip_html }", "A &amp; B\nlink 1 < 2 end"},
        {"strip_html: a tag left open takes the rest", "{ open_tag | strip_html }", "before "},
        {"strip_html: plain text and empty", "{ title | strip_html }[{ empty | strip_html }]",
         "Tom & Jerry <3> \"quoted\" it's[]"},
        {"date_long", "{ date | date_long }|{ local | date_long }|{ offset | date_long }|{ old | date_long }",
         "3 November 2026|3 November 2026|31 December 1999|1 January 0001"},
        {"date_rfc822", "{ date | date_rfc822 }|{ local | date_rfc822 }|{ offset | date_rfc822 }",
         "Tue, 03 Nov 2026 00:00:00 +0000|Tue, 03 Nov 2026 10:20:30 +0000|Fri, 31 Dec 1999 08:05:09 -0530"},
        {"date_rfc822: leap day, year one", "{ leap | date_rfc822 }|{ old | date_rfc822 }",
         "Thu, 29 Feb 2024 23:59:59 +0000|Mon, 01 Jan 0001 00:00:00 +0000"},
        {"date_iso", "{ date | date_iso }|{ offset | date_iso }|{ leap | date_iso }",
         "2026-11-03T00:00:00Z|1999-12-31T08:05:09-05:30|2024-02-29T23:59:59Z"},
        {"year", "{ date | year } { offset | year }", "2026 1999"},
        {"lower and upper: ASCII", "{ title | lower }|{ title | upper }",
         "tom & jerry <3> \"quoted\" it's|TOM & JERRY <3> \"QUOTED\" IT'S"},
        {"lower and upper: Latin, Greek, Cyrillic", "{ accents | lower }|{ accents | upper }",
         "ünïcödé straße ÿ iı ωμέγα ς привет ёё|ÜNÏCÖDÉ STRAßE Ÿ İI ΩΜΈΓΑ Σ ПРИВЕТ ЁЁ"},
        {"lower and upper: scalars and empty", "{ flag | upper } [{ none | lower }] [{ empty | upper }]", "TRUE [] []"},
        {"count: array, object, characters, empty, null",
         "{ items | count } { keyed | count } { accents | count } { empty | count } { none | count }", "3 1 37 0 0"},
        {"chain of two", "{ html | strip_html | escape }", "A &amp;amp; B\nlink 1 &lt; 2 end"},
        {"chain of three", "{ date | date_long | upper | json }", "\"3 NOVEMBER 2026\""},
        {"chain through the plain printer", "{ title | unescaped | url }",
         "Tom%20%26%20Jerry%20%3C3%3E%20%22quoted%22%20it%27s"},
        {"count of a formatted value counts its characters", "{ date | date_long | count }", "15"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole value set is built anew for each row, so rows do not depend on each other.
        auto rendered = render_with_formatters(c.layout);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
        EXPECT_EQ(*rendered, c.output);
    }
}

TEST(Formatters, FailWithExactMessage)
{
    // The common start of each date error. Strings follow it in quotes, other values by the name
    // of their kind.
    std::string const date_form = "Expected a date of the form YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, optionally followed "
                                  "by Z or ±HH:MM, but found ";
    auto failed = [](std::string_view name, std::string const& reason) {
        return "Call to value formatter \"" + std::string(name) + "\" on line 1, column 0 failed. Reason: " + reason;
    };
    struct Case {
        std::string_view name, layout;
        std::string message;
    };
    // In a chain the failing formatter is the one named, and the text it quotes is what it was
    // given, here the upper-case title. The two unknown names are reported at the name instead of
    // the tag: in the first, nope starts at byte 19. That row also proves that names are resolved
    // before anything runs, since count would otherwise have failed first on the number.
    Case const cases[] = {
        {"escape of an array", "{ items | escape }",
         failed("escape", "Expected a printable value but found array or object.")},
        {"json of an object", "{ keyed | json }",
         failed("json", "Expected a printable value but found array or object.")},
        {"upper of an array", "{ items | upper }",
         failed("upper", "Expected a printable value but found array or object.")},
        {"count of a number", "{ number | count }",
         failed("count", "Expected an array, an object or a string to count, but found a number.")},
        {"count of a boolean", "{ flag | count }",
         failed("count", "Expected an array, an object or a string to count, but found a boolean.")},
        {"date of a number", "{ number | date_long }", failed("date_long", date_form + "a number.")},
        {"date of null", "{ none | date_iso }", failed("date_iso", date_form + "null.")},
        {"date of an empty string", "{ empty | year }", failed("year", date_form + "''.")},
        {"month 13", "{ bad_month | date_long }", failed("date_long", date_form + "'2026-13-01'.")},
        {"29 February of a common year", "{ bad_day | date_rfc822 }",
         failed("date_rfc822", date_form + "'2025-02-29'.")},
        {"one-digit day", "{ short | date_iso }", failed("date_iso", date_form + "'2026-11-3'.")},
        {"words", "{ words | year }", failed("year", date_form + "'3 November 2026'.")},
        {"hour 24", "{ bad_hour | date_iso }", failed("date_iso", date_form + "'2026-11-03T24:00:00'.")},
        {"zone without a time", "{ zone_without_time | date_iso }", failed("date_iso", date_form + "'2026-11-03Z'.")},
        {"one-digit offset", "{ bad_offset | date_iso }",
         failed("date_iso", date_form + "'2026-11-03T10:20:30+2:00'.")},
        {"text after the zone", "{ trailing | date_iso }", failed("date_iso", date_form + "'2026-11-03T10:20:30Zx'.")},
        {"the failing formatter of a chain is named", "{ title | upper | date_long }",
         failed("date_long", date_form + "'TOM & JERRY <3> \"QUOTED\" IT'S'.")},
        {"unknown formatter in a chain, before any runs", "{ number | count | nope | escape }",
         "Encountered rendering error on line 1, column 19. Reason: Tried to call an unknown formatter 'nope'"},
        {"empty name at the end of a chain", "{ title | escape | }",
         "Encountered rendering error on line 1, column 18. Reason: Tried to call an unknown formatter ''"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = render_with_formatters(c.layout);
        // The text after << is evaluated only when the assertion fails, which is when there is a
        // result to print.
        ASSERT_FALSE(rendered.has_value()) << *rendered;
        EXPECT_EQ(rendered.error().message, c.message);
    }
}

TEST(Formatters, ListedByNameInByteOrder)
{
    // Joins the names with a blank after each, which is why the expected text ends in one. A new
    // standard formatter must be added here at its place in byte order; unescaped is missing
    // because it is registered separately.
    std::string names;
    for (auto const& formatter : layout::standard_formatters())
        names += std::string(formatter.name) + " ";
    EXPECT_EQ(names, "count date_iso date_long date_rfc822 escape json lower strip_html upper url year ");
}

}  // namespace
