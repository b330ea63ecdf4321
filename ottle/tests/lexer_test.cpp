/*
 * Pins how ottle::lex_args turns command-line words into ArgTokens, using one table of inputs and
 * the exact tokens expected from them. Three helpers build the expected tokens by kind, and a
 * single loop lexes each case and compares whole lists, so count, order, text and kind all have to
 * match. No state passes from one case to the next.
 */
#include "ottle/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using ottle::ArgToken;
using ottle::ArgTokenKind;

ArgToken data(std::string text) { return {std::move(text), ArgTokenKind::Data}; }
ArgToken short_flag(std::string text) { return {std::move(text), ArgTokenKind::ShortFlag}; }
ArgToken long_flag(std::string text) { return {std::move(text), ArgTokenKind::LongFlag}; }

TEST(Lexer, ClassifiesWordsByLeadingDashes)
{
    struct Case {
        std::string_view name;
        std::vector<std::string> words;
        std::vector<ArgToken> tokens;
    };
    // A word can give no token, one or several: "-" gives none, "-bt" gives two. "- " is not a
    // lone dash, since a space follows the dash, so it becomes a flag whose letter is that space.
    // The literal of the first non-ASCII case is broken before "a" because a hex escape takes in
    // all the hex digits that follow, so \xA9a would be read as one oversized escape.
    Case const cases[] = {
        {"plain words are data", {"build", "site"}, {data("build"), data("site")}},
        {"one letter flag", {"-b"}, {short_flag("b")}},
        {"cluster splits per letter", {"-bt"}, {short_flag("b"), short_flag("t")}},
        {"long flag drops its dashes", {"--build"}, {long_flag("build")}},
        {"bare double dash is an empty long flag", {"--"}, {long_flag("")}},
        {"triple dash keeps the third", {"---x"}, {long_flag("-x")}},
        {"no splitting at equals", {"--name=value"}, {long_flag("name=value")}},
        {"lone dash vanishes", {"-", "build", "-"}, {data("build")}},
        {"only lone dashes lex to nothing", {"-", "-"}, {}},
        {"no words", {}, {}},
        {"empty word is empty data", {""}, {data("")}},
        {"dash inside a cluster is a letter", {"-a-b"}, {short_flag("a"), short_flag("-"), short_flag("b")}},
        {"dashed path is a cluster", {"-site"}, {short_flag("s"), short_flag("i"), short_flag("t"), short_flag("e")}},
        {"non-ASCII cluster splits by character",
         {"-\xC3\xA9"
          "a"},
         {short_flag("\xC3\xA9"), short_flag("a")}},
        {"dash and one multibyte letter is a single flag", {"-\xE2\x82\xAC"}, {short_flag("\xE2\x82\xAC")}},
        {"four-byte letter", {"-\xF0\x9F\x98\x80z"}, {short_flag("\xF0\x9F\x98\x80"), short_flag("z")}},
        {"dash later in a word is data", {"a-b", "a--"}, {data("a-b"), data("a--")}},
        {"spaces are kept", {" -x", "- "}, {data(" -x"), short_flag(" ")}},
        // Bytes that start no well-formed sequence count as one character each.
        {"stray continuation bytes", {"-\x80\x80"}, {short_flag("\x80"), short_flag("\x80")}},
        {"truncated sequence at the end", {"-a\xE2\x82"}, {short_flag("a"), short_flag("\xE2"), short_flag("\x82")}},
        {"overlong and surrogate leads",
         {"-\xC0\xAF\xED\xA0\x80"},
         {short_flag("\xC0"), short_flag("\xAF"), short_flag("\xED"), short_flag("\xA0"), short_flag("\x80")}},
        {"invalid bytes as data pass through", {"\xFF\xFE"}, {data("\xFF\xFE")}},
    };
    for (Case const& c : cases) {
        // The trace puts the case name into a failure, and EXPECT_EQ lets the later cases run
        // after one has failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ottle::lex_args(c.words), c.tokens);
    }
}

}  // namespace
