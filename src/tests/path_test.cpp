#include "verdel/path.h"

#include <gtest/gtest.h>

namespace {

TEST(Path, JoinAddsOneSeparatorAndAbsolutePartsReplace)
{
    struct Case {
        std::string_view base, part, joined;
    };
    Case const cases[] = {
        {"site", "config.rux", "site/config.rux"},
        {"site/", "config.rux", "site/config.rux"},
        {"", "config.rux", "config.rux"},
        {"site", "/var/www", "/var/www"},
        {"site", "", "site/"},
        {"site/", "", "site/"},
        {"site", "./a/../b", "site/./a/../b"},
        {"/", "x", "/x"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string{c.base} + " + " + std::string{c.part});
        EXPECT_EQ(verdel::join_path(c.base, c.part), c.joined);
    }
}

TEST(Path, NameRules)
{
    struct Case {
        std::string_view path;
        std::optional<std::string_view> name, stem, ext;
    };
    using std::nullopt;
    Case const cases[] = {
        {"site/a.epelta", "a.epelta", "a", "epelta"},
        {"site/a.b.epelta", "a.b.epelta", "a.b", "epelta"},
        {"site/.epelta", ".epelta", ".epelta", nullopt},
        {"site/README", "README", "README", nullopt},
        {"site/a.", "a.", "a", ""},
        {"site/static/", "static", "static", nullopt},
        {"site/static/.", "static", "static", nullopt},
        {"site/..", nullopt, nullopt, nullopt},
        {"/", nullopt, nullopt, nullopt},
        {"", nullopt, nullopt, nullopt},
        {".", nullopt, nullopt, nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(verdel::file_name(c.path), c.name);
        EXPECT_EQ(verdel::file_stem(c.path), c.stem);
        EXPECT_EQ(verdel::extension(c.path), c.ext);
    }
}

TEST(Path, PrefixIsStrippedByWholeComponents)
{
    EXPECT_EQ(verdel::strip_path_prefix("site/blog", "site"), "blog");
    EXPECT_EQ(verdel::strip_path_prefix("site//blog/x", "site/"), "blog/x");
    EXPECT_EQ(verdel::strip_path_prefix("site", "site/"), "");
    EXPECT_EQ(verdel::strip_path_prefix("./site/a", "./site"), "a");
    EXPECT_EQ(verdel::strip_path_prefix("sites/a", "site"), std::nullopt);
    EXPECT_EQ(verdel::strip_path_prefix("", ""), "");
    EXPECT_EQ(verdel::parent_path("site/a.epelta"), "site");
    EXPECT_EQ(verdel::parent_path("a.epelta"), "");
    EXPECT_EQ(verdel::parent_path("/a.epelta"), "/");
}

TEST(Path, TrailingDotsAndSeparatorsAreTrimmed)
{
    struct Case {
        std::string_view path, trimmed;
    };
    Case const cases[] = {
        {"out", "out"},     {"out/", "out"},      {"out/.", "out"}, {"out/././/", "out"},
        {"a/./b", "a/./b"}, {"out/..", "out/.."}, {"a.", "a."},     {"./", "."},
        {".", "."},         {"/.", "/"},          {"//", "/"},      {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(verdel::trim_trailing_dots(c.path), c.trimmed);
    }
}

TEST(Path, InvalidUtf8IsShownWithOneReplacementPerBrokenSequence)
{
    EXPECT_TRUE(verdel::is_valid_utf8("café ✓"));
    EXPECT_FALSE(verdel::is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(verdel::is_valid_utf8("\xED\xA0\x80"));
    EXPECT_EQ(verdel::display_path("a\xFF"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(verdel::display_path("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(verdel::display_path("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
