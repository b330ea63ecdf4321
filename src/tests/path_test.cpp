/*
 * Pins down path handling that works on text alone: joining, splitting into names, containment,
 * trimming and the display of invalid UTF-8. Tables give the expected result for chosen edge
 * cases. A second part writes the component rules out in plain form on top of path_components and
 * compares them with the library on 20000 random paths, so a faster route in the library cannot
 * drift from the rules unnoticed.
 */
#include "verdel/path.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Path, JoinAddsOneSeparatorAndAbsolutePartsReplace)
{
    struct Case {
        std::string_view base, part, joined;
    };
    // Joining does not tidy the result: dots stay as written, and an empty part still leaves a
    // closing separator, so "site" and "" give "site/".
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
        // An absent value and an empty one differ: "a." has an empty extension, while "README" has
        // none.
        std::optional<std::string_view> name, stem, ext;
    };
    using std::nullopt;
    // A leading dot belongs to the stem, so ".epelta" has no extension. Closing separators and a
    // closing "." are skipped, but ".." hides the name altogether.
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
        // The resolved column is for the default mode, which works out ".." by name. The other is
        // for Dots::AsWritten, which leaves the remainder untouched.
        std::optional<std::string_view> resolved, as_written;
    };
    // An empty remainder means that path and root are the same place, and nullopt means outside.
    // Comparing whole components keeps "sites/a" out of "site". For "out/a/../../b" the first ".."
    // cancels a and the second would climb above out, so only the as written form gives a
    // remainder.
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
        // The yes or no answer follows the resolving mode, so "out/.." does not lie within "out".
        EXPECT_EQ(verdel::lies_within(c.path, c.root), c.resolved.has_value());
    }
    EXPECT_EQ(verdel::parent_path("site/a.epelta"), "site");
    // A bare name has an empty parent rather than none, while a file directly below the root has
    // "/".
    EXPECT_EQ(verdel::parent_path("a.epelta"), "");
    EXPECT_EQ(verdel::parent_path("/a.epelta"), "/");
}

TEST(Path, PlainRelativePathsHoldOnlyNames)
{
    // Dots inside a name are harmless, even "c..d" or "...x". Only a component that is exactly "."
    // or ".." disqualifies a path, as do empty components and a leading separator.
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
    // The dot in "a." is part of a name and ".." changes the place meant, so both stay. Trimming
    // never empties a path that had something in it: "./" becomes "." and "//" becomes "/".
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
    // This and the next line have the shape of UTF-8 sequences but are forbidden by the standard:
    // an overlong form here, a surrogate below.
    EXPECT_FALSE(verdel::is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(verdel::is_valid_utf8("\xED\xA0\x80"));
    // The literals are split because a b straight after \xFF would be read as another hex digit.
    // The expected bytes EF BF BD encode the replacement character.
    EXPECT_EQ(verdel::display_path("a\xFF"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A sequence cut short counts as one broken unit, whereas two stray continuation bytes count
    // as two.
    EXPECT_EQ(verdel::display_path("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(verdel::display_path("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace

namespace {

// The component rules spelled out once more, without the shortcuts the library takes for
// plain paths: every shortcut must agree with them.
std::optional<std::string_view> reference_file_name(std::string_view path)
{
    auto components = verdel::path_components(path);
    if (components.empty() || components.back() == "/" || components.back() == "." || components.back() == "..")
        return std::nullopt;
    return components.back();
}

std::optional<std::string_view> reference_parent(std::string_view path)
{
    auto components = verdel::path_components(path);
    if (components.empty() || (components.size() == 1 && components.front() == "/"))
        return std::nullopt;
    // A lone name yields an empty parent, which is distinct from the missing parent of "/" or an
    // empty path.
    if (components.size() == 1)
        return std::string_view{};
    std::string_view previous = components[components.size() - 2];
    // The parent is cut from the original text up to the end of the last component but one, so
    // "a//b" gives "a". The pointer subtraction needs path_components to return views into path
    // itself.
    return path.substr(0, static_cast<std::size_t>(previous.data() - path.data()) + previous.size());
}

std::optional<std::string> reference_relative(std::string_view path, std::string_view root)
{
    auto parts = verdel::path_components(path);
    auto root_parts = verdel::path_components(root);
    // A leading "." says nothing about the place, so dropping it on both sides lets "./site/a"
    // match the root "site".
    for (auto* list : {&parts, &root_parts})
        if (!list->empty() && list->front() == ".")
            list->erase(list->begin());
    // This check also keeps parts[i] in range in the comparison loop below.
    if (root_parts.size() > parts.size())
        return std::nullopt;
    auto absolute = [](auto const& list) { return !list.empty() && list.front() == "/"; };
    // Needed above all for an empty root, where the loop below compares nothing and "/a" would
    // otherwise count as lying within it.
    if (absolute(parts) != absolute(root_parts))
        return std::nullopt;
    for (std::size_t i = 0; i < root_parts.size(); ++i)
        if (parts[i] != root_parts[i])
            return std::nullopt;
    std::vector<std::string_view> names;
    // Below the root, ".." removes the name before it. For "out/x/../y" within "out", x is added,
    // removed again and y remains; for "out/.." there is nothing to remove, so the path has left
    // the root.
    for (std::size_t i = root_parts.size(); i < parts.size(); ++i) {
        if (parts[i] == "..") {
            if (names.empty())
                return std::nullopt;
            names.pop_back();
        } else {
            names.push_back(parts[i]);
        }
    }
    std::string rest;
    // Joining the names anew leaves single separators: "site//blog/x" within "site/" gives
    // "blog/x".
    for (std::string_view name : names)
        rest += (rest.empty() ? "" : "/") + std::string{name};
    return rest;
}

TEST(Path, ShortcutsForPlainPathsAgreeWithTheComponentRules)
{
    std::mt19937 random(11);
    // The empty part produces doubled or closing separators, and "..x" is an ordinary name that
    // merely begins like a parent step.
    std::string_view const parts[] = {"a", "b", ".", "..", "", "c.epelta", "..x"};
    auto random_path = [&] {
        std::string path = random() % 4 == 0 ? "/" : "";
        std::size_t const count = random() % 5;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                path += '/';
            path += parts[random() % std::size(parts)];
        }
        return path;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string const path = random_path();
        // Two independent paths would seldom contain one another, so about half the roots are cut
        // from the path itself. The cut may fall inside a component, as "a/c.ep" from
        // "a/c.epelta", which must not count as containment.
        std::string const root = random() % 2 ? random_path() : path.substr(0, random() % (path.size() + 1));
        SCOPED_TRACE("path \"" + path + "\", root \"" + root + "\"");
        EXPECT_EQ(verdel::file_name(path), reference_file_name(path));
        EXPECT_EQ(verdel::parent_path(path), reference_parent(path));
        EXPECT_EQ(verdel::relative_within(path, root), reference_relative(path, root));
    }
}

}  // namespace
