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

// The one containment vocabulary: what lies within what, and what remains below it.
TEST(Path, WithinComparesWholeComponents)
{
    using std::nullopt;
    using verdel::Dots;
    struct Case {
        std::string_view path, root;
        std::optional<std::string_view> resolved, as_written;
    };
    Case const cases[] = {
        {"site/blog", "site", "blog", "blog"},
        {"site//blog/x", "site/", "blog/x", "blog/x"},
        {"site", "site/", "", ""},
        {"site/./a", "site/.", "a", "a"},
        {"./site/a", "./site", "a", "a"},
        {"./site/a", "site", "a", "a"},
        {"a/b", ".", "a/b", "a/b"},
        {"a/b", "", "a/b", "a/b"},
        {"", "", "", ""},
        {"sites/a", "site", nullopt, nullopt},
        {"site", "site/a", nullopt, nullopt},
        {"/site/a", "site", nullopt, nullopt},
        {"site/a", "/", nullopt, nullopt},
        {"/x/y", "/", "x/y", "x/y"},
        // Dots after the root resolve by name, as page placement resolves them.
        {"out/x/..", "out", "", "x/.."},
        {"out/x/../y", "out", "y", "x/../y"},
        {"out/..", "out", nullopt, ".."},
        {"out/../static", "out", nullopt, "../static"},
        {"out/a/../../b", "out", nullopt, "a/../../b"},
        // Dots in the root itself are compared as written.
        {"a/../out/x", "a/../out", "x", "x"},
        {"out/x", "a/../out", nullopt, nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string{c.path} + " within " + std::string{c.root});
        EXPECT_EQ(verdel::relative_within(c.path, c.root), c.resolved);
        EXPECT_EQ(verdel::relative_within(c.path, c.root, Dots::AsWritten), c.as_written);
        EXPECT_EQ(verdel::lies_within(c.path, c.root), c.resolved.has_value());
    }
    EXPECT_EQ(verdel::parent_path("site/a.epelta"), "site");
    EXPECT_EQ(verdel::parent_path("a.epelta"), "");
    EXPECT_EQ(verdel::parent_path("/a.epelta"), "/");
}

TEST(Path, PlainRelativePathsHoldOnlyNames)
{
    for (std::string_view plain : {"page", "parts/head", "a.b/c..d", "...x"})
        EXPECT_TRUE(verdel::is_plain_relative(plain)) << plain;
    for (std::string_view other : {"", "/page", "parts//head", "parts/", "./page", "a/./b", "a/../b", "..", "."})
        EXPECT_FALSE(verdel::is_plain_relative(other)) << other;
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
