/*
 * Checks how pelta::split_content cuts a text at "(^-^)" into front matter and an optional body.
 * Blank pieces fall away first, and what is left decides the outcome: one piece is front matter
 * alone, two are front matter and body, and other counts are an error. The tests cover the
 * cutting, the rejected counts, the place a failure points at, and the fact that the results are
 * views into the caller's text.
 */
#include "pelta/epelta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(Split, CutsAtSeparatorsAndDropsBlankPieces)
{
    struct Case {
        std::string_view name, text, front_matter;
        std::optional<std::string_view> body;
    };
    // Pieces are counted after the blank ones are gone, so "(^-^)\nbody" gives its only piece to
    // the front matter and leaves the body empty. A kept piece holds its outer blanks and line
    // breaks.
    Case const cases[] = {
        {"front matter only", "\"a\" >~< \"b\"\n", "\"a\" >~< \"b\"\n", std::nullopt},
        {"front matter and body", "fm\n(^-^)\n<3 Hi\n", "fm\n", "\n<3 Hi\n"},
        {"pieces are not trimmed", " fm (^-^) body ", " fm ", " body "},
        {"blank body is dropped", "fm\n(^-^)\n \t\r\n", "fm\n", std::nullopt},
        {"separator at the start", "(^-^)\nbody", "\nbody", std::nullopt},
        {"blank first piece", " \n(^-^)fm(^-^)body", "fm", "body"},
        {"adjacent separators", "fm(^-^)(^-^)body(^-^)", "fm", "body"},
        {"unicode white space is blank",
         "fm(^-^)\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\v\f(^-^)body", "fm", "body"},
        {"other unicode spaces are not", "fm(^-^)\u200B", "fm", "\u200B"},
        {"almost a separator", "a(^-^ b(^_^)c", "a(^-^ b(^_^)c", std::nullopt},
        {"invalid bytes are not blank", "fm(^-^)\xC2", "fm", "\xC2"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto split = pelta::split_content(c.text);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(split->front_matter, c.front_matter);
        EXPECT_EQ(split->body, c.body);
    }
}

TEST(Split, RejectsOtherPieceCounts)
{
    // These leave either no piece or at least three. The stray bytes in the last text are not
    // blank, so they count as the first of three.
    std::string_view const texts[] = {
        "", " \n\t", "(^-^)", " (^-^)\u3000\n", "a(^-^)b(^-^)c", "a(^-^)b(^-^)c(^-^)d", "\xE2\x80(^-^)b(^-^)c",
    };
    for (std::string_view text : texts) {
        SCOPED_TRACE(text);
        auto split = pelta::split_content(text);
        ASSERT_FALSE(split.has_value());
        EXPECT_EQ(split.error().message, "Could not deserialize string.");
    }
}

TEST(Split, ThirdPieceIsLocatedAtItsSeparator)
{
    auto split = pelta::split_content("\"t\" >~< \"x\"\n(^-^)\nbody\n  (^-^) more");
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error().position, (support::TextPosition{4, 3}));
    // A blank file has nowhere to point.
    EXPECT_FALSE(pelta::split_content(" \n").error().position.known());
}

TEST(Split, PartsViewIntoTheText)
{
    std::string_view const text = "fm(^-^)body";
    auto split = pelta::split_content(text).value();
    EXPECT_EQ(split.front_matter.data(), text.data());
    // The body starts after two characters of front matter and the five of the separator, hence
    // offset 7.
    EXPECT_EQ(split.body->data(), text.data() + 7);
}

}  // namespace
