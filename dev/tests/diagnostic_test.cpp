// The two renderings of a diagnostic, for the position parts that are and are not known.
#include "dev/diagnostic.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using verdel::dev::Diagnostic;
using verdel::dev::Severity;

// Each case goes through format_text and format_json and is compared whole, spaces and final
// newline included. A line or column of 0 means unknown: the text drops that part of the prefix
// and the JSON writes null. The JSON object keeps the same eight keys whether or not their values
// are known, so a reader of it never has to test for a missing key.
TEST(Diagnostic, ShowsOnlyWhatIsKnown)
{
    // One diagnostic with both expected outputs. The expected strings are views of literals, so
    // they outlive the table.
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
    // The trace names the failing row, as the two checks are the same lines for every case.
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
    // The inputs a hint may depend on: the code, the subject that many hints quote, and the file's
    // text with a position in it. An expected nullopt means that no hint may be given, which is
    // different from an empty one.
    struct Case {
        std::string_view name;
        ErrorCode code;
        std::string subject;
        std::string_view text;
        support::TextPosition position;
        std::optional<std::string> hint;
    };
    // Shared by two rows: an unclosed tag, and a failed lookup whose subject reads like a CSS
    // declaration.
    std::string const brace = "a \"{\" opens a value tag; write \\{ for a literal brace (in CSS, say)";
    // Positions count from 1: in "x\nab$c\n", {2, 3} is the "$" on the second line, and the same
    // place in "x\nabc\n" is a "c", for which there is no hint. The two FailedLookup rows differ
    // in nothing but the subject, so "color: red;" against "titel" is what selects the brace hint
    // or the name hint. UnknownBlock likewise answers "end" differently from "iff". The last row
    // repeats the "$" text and position under ErrorCode::Other and must give nothing, which shows
    // that the character alone is not enough.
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
        {"blank page",
         ErrorCode::BlankPage,
         "",
         "",
         {},
         "a page is a front matter, a line (^-^) and a body; this file is empty"},
        {"third piece",
         ErrorCode::ThirdPiece,
         "",
         "",
         {},
         "a page has one (^-^) line; to show (^-^) in the body, write &lpar;^-^&rpar;"},
        {"missing separator",
         ErrorCode::MissingSeparator,
         "",
         "",
         {},
         "the page has no (^-^) line, so its body was read as front matter; put (^-^) on a line of its own before the body"},
        {"unexpected character",
         ErrorCode::UnexpectedCharacter,
         "",
         "",
         {},
         "each setting is written \"key\" >~< value, the key in double quotes (\"dist_dir\" >~< \"public\")"},
        {"open string", ErrorCode::UnclosedString, "", "", {}, "this string is not closed on its line; end it with \""},
        {"empty value",
         ErrorCode::EmptyValue,
         "",
         "",
         {},
         "an empty section (| |) or list is refused; to give no values, leave the key out (layouts then find null)"},
        {"missing field", ErrorCode::MissingField, "title", "", {}, "add \"title\" >~< \"...\" to the front matter"},
        {"open block", ErrorCode::UnclosedBlock, "for", "", {}, "add {{ endfor }} where the for block ends"},
        {"end",
         ErrorCode::UnknownBlock,
         "end",
         "",
         {},
         "a block ends with the keyword of its kind: use endfor, endif or endwith"},
        {"another word",
         ErrorCode::UnknownBlock,
         "iff",
         "",
         {},
         "the block keywords are if, else, endif, for, endfor, with, endwith and call"},
        {"closing nothing",
         ErrorCode::UnmatchedEnd,
         "endif",
         "",
         {},
         "no block that endif closes is open here; remove it"},
        {"lookup into null",
         ErrorCode::LookupInNull,
         "page.data.user_config",
         "",
         {},
         "'page.data.user_config' is null for this page (a key its front matter leaves out is null); give the page that key, or test it first with {{ if page.data.user_config }}"},
        {"not a list", ErrorCode::NotIterable, "site.x", "", {}, "only a list can be looped over; 'site.x' is not one"},
        {"unordered element",
         ErrorCode::UnorderedElement,
         "items",
         "",
         {},
         "an ordered loop needs a string at its key in every element; give each page that key"},
        {"unknown template",
         ErrorCode::UnknownTemplate,
         "parts/nav",
         "",
         {},
         "{{ call parts/nav }} reads layouts/parts/nav.layout, which does not exist"},
        {"call too deep",
         ErrorCode::CallTooDeep,
         "page",
         "",
         {},
         "a layout that calls itself needs an {{ if }} that stops it; calls nest at most 64 deep"},
        {"not a page",
         ErrorCode::NotAPage,
         "",
         "",
         {},
         "every entry directly in a collection folder needs an extension, and only .epelta files are pages: rename it (README.txt) or move it out of the folder; an unfinished page stays and is marked a draft (\"draft\" >~< true)"},
        {"missing copy source",
         ErrorCode::MissingCopySource,
         "logo.png",
         "",
         {},
         "copy_files lists \"logo.png\", which is not in the project; add it or remove the entry"},
        {"copy entry without a name",
         ErrorCode::InvalidCopyEntry,
         "",
         "",
         {},
         "every copy_files entry must end in a name of its own, not \"\", \".\", \"..\" or \"/\""},
        {"no code", ErrorCode::Other, "", "x\nab$c\n", {2, 3}, std::nullopt},
    };
    // Message and file are the same for every row, so a difference between hints can come only
    // from the code, the subject, the text or the position.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes message, file and position; code and subject are set afterwards,
        // before hint_for reads them.
        verdel::SiteError error{"a wording no library uses", "a.epelta", c.position};
        error.code = c.code;
        error.subject = c.subject;
        EXPECT_EQ(verdel::dev::hint_for(error, c.text), c.hint);
    }
    // The reverse check: a message in the library's style and a position on a "$", but the code
    // left at its default. A hint here would mean that hint_for had gone by the wording or by the
    // character.
    verdel::SiteError worded{"Pelta error: Expected an inline element.", "a.epelta", {2, 3}};
    EXPECT_EQ(verdel::dev::hint_for(worded, "x\nab$c\n"), std::nullopt);
}

// The other cases in this file use errors, so this one pins the severity word in both renderings.
// Everything else about the output is laid out as for an error.
TEST(Diagnostic, WarningsSayWarning)
{
    // Column 0 again: the prefix must be "a.epelta:2:", not "a.epelta:2:0:".
    Diagnostic warning{"a.epelta", {2, 0}, "m", std::nullopt, std::nullopt, Severity::Warning, "a.epelta"};
    EXPECT_EQ(verdel::dev::format_text(warning), "a.epelta:2: warning: m\n");
    // The severity is written in lower case here too, and the unknown column stays as a null key.
    EXPECT_EQ(
        verdel::dev::format_json(warning),
        "{\"file\":\"a.epelta\",\"project_file\":\"a.epelta\",\"line\":2,\"column\":null,\"severity\":\"warning\",\"message\":\"m\",\"hint\":null,\"notes\":[]}\n");
}

}  // namespace
