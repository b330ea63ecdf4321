// Every stray special character of a body at once, for the author's tools. The parser stops at
// its first failure; here each failure that one character explains is noted, the character is
// taken as text, and the parse runs again, until the body parses or a failure is left that no
// one character explains (a link with a part missing, say).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelta/error.h"

namespace pelta {

// Where a stray character stood, so a tool can say what the author plainly meant.
enum class StrayPlace : unsigned char {
    Text,  // in text, where the character is markup
    OpenSpan,  // a "_" or "*" that opens bold or italic text the line ends before closing
    LessThan,  // a "<" that opens a code span nothing closes on its line
    GreaterThan,  // a ">" that starts no link or image
    CodeSpan,  // inside a code span "<...>"
    LinkValue,  // inside an alt text, link text or address of >(%[...])< or >($[...])<
    MarkdownLink,  // inside the text or address of a [text](address) link
    BareAddress,  // inside an address written as text ("https://example.org/a_b")
};

struct StrayCharacter {
    std::size_t offset = 0;  // of the character in the body
    char character = 0;
    StrayPlace place = StrayPlace::Text;
    PeltaError error;  // the parser's failure that the character explains; position in the body
};

struct StrayScan {
    std::vector<StrayCharacter> strays;  // in the order the parser met them
    // A failure no one character explains, met after the strays were taken as text.
    std::optional<PeltaError> left;
};

// Scans at most max_strays characters; a body with more reports the rest as left.
[[nodiscard]] StrayScan find_stray_characters(std::string_view body, std::size_t max_strays = 1000);

// Markdown habits that build but do not mean in pelta what they mean in Markdown.
enum class HabitKind : unsigned char {
    HashHeading,  // "# Title" or "## Title": a comment in pelta, left out of the page
    DoubleStar,  // "**": an empty italic span, not bold
    DoubleUnderscore,  // "__": an empty bold span
    HtmlTag,  // "<em>": a code span showing the tag's name
    WrappedLine,  // a line of text that reads as the rest of the line above: a paragraph of its own
    MarkdownImage,  // "![alt](address)": a "!" and a link, not an image
};

struct Habit {
    std::size_t offset = 0;  // in the body
    HabitKind kind = HabitKind::HashHeading;
    std::string_view text;  // what was written: the marker, the tag, or the line
};

// Lines of code blocks are written as they are, so they are left alone. The two guesses are
// kept narrow so that ordinary pelta stays quiet: a "# " comment counts as a heading only when
// it reads as a title (a capital or digit first, no closing punctuation), and a line counts as
// wrapped only when the line above ends mid-sentence and this one starts in lower case.
[[nodiscard]] std::vector<Habit> find_markdown_habits(std::string_view body);

// The character reference that writes a special character as itself ("&lpar;" for "(").
[[nodiscard]] std::optional<std::string_view> reference_of(char character);

}  // namespace pelta
