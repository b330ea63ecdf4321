#include "ottle/help.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"

namespace {

using ottle::App;

struct Declaration {
    std::string name;
    bool takes_data;
    std::string description;
};

App app_with(std::vector<Declaration> const& declarations)
{
    App app("x", "1");
    for (Declaration const& declaration : declarations)
        EXPECT_TRUE(app.add_arg(declaration.name, declaration.takes_data, declaration.description).has_value());
    return app;
}

TEST(Help, CommandTableGivesTheFiveAlignedLines)
{
    auto text = ottle::usage_text(ottle::testing::command_app());
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text,
              "-c --clean clean DATA  cleans a Verdel project\n"
              "-b --build build DATA  builds a Verdel project\n"
              "-v --version version   displays version information\n"
              "-t --test test DATA    tests whether a Verdel project can be built\n"
              "-h --help help         displays usage information");
}

TEST(Help, OrdersLongestFirstAndLaterRegistrationFirstOnTies)
{
    struct Case {
        std::string_view name;
        std::vector<Declaration> declarations;
        std::string_view text;
    };
    Case const cases[] = {
        {"single argument", {{"go", false, "runs"}}, "-g --go go  runs"},
        {"equal lengths reverse registration",
         {{"aa", false, "first"}, {"bb", false, "second"}, {"cc", false, "third"}},
         "-c --cc cc  third\n-b --bb bb  second\n-a --aa aa  first"},
        {"DATA counts toward the length",
         {{"abc", false, "plain"}, {"ab", true, "data"}},
         "-a --ab ab DATA  data\n-a --abc abc     plain"},
        {"empty description keeps the separator", {{"q", false, ""}}, "-q --q q  "},
        // Substring lookup: the column of testing also holds "--test", and test was registered first.
        {"first registered name inside a column wins",
         {{"test", false, "short"}, {"testing", false, "long"}},
         "-t --testing testing  short\n-t --test test        short"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = ottle::usage_text(app_with(c.declarations));
        ASSERT_TRUE(text.has_value()) << text.error().message;
        EXPECT_EQ(*text, c.text);
    }
}

TEST(Help, NonAsciiNamesOrderByCharactersAndPadByBytes)
{
    struct Case {
        std::string_view name;
        std::vector<Declaration> declarations;
        std::string_view text;
    };
    Case const cases[] = {
        // Both columns are 12 characters; the later registration comes first, and its 19 bytes
        // set the width, so the ASCII column gets 7 filling spaces.
        {"wider in bytes comes first on a tie",
         {{"abc", false, "ascii"}, {"\xC3\xA9\xC3\xA9\xC3\xA9", false, "accent"}},
         "-\xC3\xA9 --\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9  accent\n"
         "-a --abc abc         ascii"},
        // The first column is longest in characters (14) but only 14 bytes; the é column has
        // 12 characters and 19 bytes, so it would need a negative count and gets no filling.
        {"column longer in bytes than the first gets no filling",
         {{"\xC3\xA9\xC3\xA9\xC3\xA9", false, "accent"}, {"abcd", false, "ascii"}},
         "-a --abcd abcd  ascii\n"
         "-\xC3\xA9 --\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9  accent"},
        // Bytes that are not UTF-8 count as one character each and never stall the walk.
        {"invalid bytes in a name", {{"\xFF\xFE", false, "odd"}}, "-\xFF --\xFF\xFE \xFF\xFE  odd"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = ottle::usage_text(app_with(c.declarations));
        ASSERT_TRUE(text.has_value()) << text.error().message;
        EXPECT_EQ(*text, c.text);
    }
}

TEST(Help, RejectsUnusableRegistriesWithExactMessage)
{
    struct Case {
        std::string_view name;
        std::vector<Declaration> declarations;
        std::string_view message;
    };
    Case const cases[] = {
        {"nothing registered", {}, "Could not get longest message."},
        {"empty name", {{"build", true, "b"}, {"", false, "empty"}}, "Could not get first letter."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = ottle::usage_text(app_with(c.declarations));
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message, c.message);
    }
}

}  // namespace
