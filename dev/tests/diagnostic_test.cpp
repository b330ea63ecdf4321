// The two renderings of a diagnostic, for the position parts that are and are not known.
#include "dev/diagnostic.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using verdel::dev::Diagnostic;
using verdel::dev::Severity;

TEST(Diagnostic, ShowsOnlyWhatIsKnown)
{
    struct Case {
        std::string_view name;
        Diagnostic diagnostic;
        std::string_view text, json;
    };
    Case const cases[] = {
        {"about no file",
         {"", {}, "Traversal error: x", std::nullopt, std::nullopt},
         "error: Traversal error: x\n",
         "{\"file\":null,\"project_file\":null,\"line\":null,\"column\":null,\"severity\":\"error\",\"message\":\"Traversal error: x\",\"hint\":null,\"notes\":[]}\n"},
        {"a whole line",
         {"site/a.rux", {3, 0}, "m", std::nullopt, "\"k\" >~< 1", Severity::Error, "a.rux"},
         "site/a.rux:3: error: m\n    3 | \"k\" >~< 1\n",
         "{\"file\":\"site/a.rux\",\"project_file\":\"a.rux\",\"line\":3,\"column\":null,\"severity\":\"error\",\"message\":\"m\",\"hint\":null,\"notes\":[]}\n"},
        {"past the last line",
         {"a.rux", {9, 1}, "m", "h", std::nullopt, Severity::Error, "a.rux", {{"b.epelta", "n"}}},
         "a.rux:9:1: error: m\nhint: h\nb.epelta: note: n\n",
         "{\"file\":\"a.rux\",\"project_file\":\"a.rux\",\"line\":9,\"column\":1,\"severity\":\"error\",\"message\":\"m\",\"hint\":\"h\",\"notes\":[{\"file\":\"b.epelta\",\"message\":\"n\"}]}\n"},
        {"texts that need escapes",
         {"a\"b", {}, "x\\y\n\x01", std::nullopt, std::nullopt, Severity::Error, "a\"b"},
         "a\"b: error: x\\y\n\x01\n",
         "{\"file\":\"a\\\"b\",\"project_file\":\"a\\\"b\",\"line\":null,\"column\":null,\"severity\":\"error\",\"message\":\"x\\\\y\\n\\u0001\",\"hint\":null,\"notes\":[]}\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdel::dev::format_text(c.diagnostic), c.text);
        EXPECT_EQ(verdel::dev::format_json(c.diagnostic), c.json);
    }
}

// Each hint hangs on its error's code: the message is a wording no library uses, and the
// library's own sentence under the wrong code gives no hint.
TEST(Diagnostic, HintsFollowTheCodeNotTheWording)
{
    using verdel::ErrorCode;
    struct Case {
        std::string_view name;
        ErrorCode code;
        std::string subject;
        std::string_view text;
        support::TextPosition position;
        std::optional<std::string> hint;
    };
    std::string const brace = "a \"{\" opens a value tag; write \\{ for a literal brace (in CSS, say)";
    Case const cases[] = {
        {"markup character",
         ErrorCode::MarkupCharacter,
         "",
         "x\nab$c\n",
         {2, 3},
         "\"$\" is markup in page text; write &dollar; where you mean the character itself"},
        {"markup character with no entity", ErrorCode::MarkupCharacter, "", "x\nabc\n", {2, 3}, std::nullopt},
        {"missing layout",
         ErrorCode::MissingLayout,
         "post",
         "",
         {},
         "the page names the layout \"post\", and layouts/post.layout does not exist"},
        {"unclosed tag", ErrorCode::UnclosedTag, "", "", {}, brace},
        {"lookup of CSS", ErrorCode::FailedLookup, "color: red;", "", {}, brace},
        {"lookup of a name",
         ErrorCode::FailedLookup,
         "titel",
         "",
         {},
         "nothing is named 'titel' there; the message lists the names that are"},
        {"no code", ErrorCode::Other, "", "x\nab$c\n", {2, 3}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        verdel::SiteError error{"a wording no library uses", "a.epelta", c.position};
        error.code = c.code;
        error.subject = c.subject;
        EXPECT_EQ(verdel::dev::hint_for(error, c.text), c.hint);
    }
    verdel::SiteError worded{"Pelta error: Expected an inline element.", "a.epelta", {2, 3}};
    EXPECT_EQ(verdel::dev::hint_for(worded, "x\nab$c\n"), std::nullopt);
}

TEST(Diagnostic, WarningsSayWarning)
{
    Diagnostic warning{"a.epelta", {2, 0}, "m", std::nullopt, std::nullopt, Severity::Warning, "a.epelta"};
    EXPECT_EQ(verdel::dev::format_text(warning), "a.epelta:2: warning: m\n");
    EXPECT_EQ(
        verdel::dev::format_json(warning),
        "{\"file\":\"a.epelta\",\"project_file\":\"a.epelta\",\"line\":2,\"column\":null,\"severity\":\"warning\",\"message\":\"m\",\"hint\":null,\"notes\":[]}\n");
}

}  // namespace
