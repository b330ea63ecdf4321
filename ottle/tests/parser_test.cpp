/*
 * Drives ottle::App through its whole life: arguments are registered, a command line is parsed,
 * and the outcome is queried by name. The tests compare parsed lists and error messages exactly,
 * so a change of wording in the parser or registry shows up here. A parse that recorded something
 * blocks any further parse on the same App, which is why the table tests build an App per case and
 * others parse on a copy.
 */
#include "ottle/app.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"

namespace {

using ottle::App;
using ottle::ParsedArg;
using ottle::testing::command_app;

TEST(Parser, AcceptsCommandLines)
{
    struct Case {
        std::string_view name;
        std::vector<std::string> words;
        std::vector<ParsedArg> parsed;
    };
    // The parsed list holds full names, whichever spelling was used. For "-vb site" the lexer
    // gives the letters v and b and the word site: v becomes version with no data, and b becomes
    // build and takes site. An argument without data holds nullopt, which differs from the empty
    // string that "build" followed by "" must keep.
    Case const cases[] = {
        {"plain word with data", {"build", "site"}, {{"build", "site"}}},
        {"long flag with data", {"--build", "site"}, {{"build", "site"}}},
        {"letter with data", {"-b", "site"}, {{"build", "site"}}},
        {"switch without data", {"version"}, {{"version", std::nullopt}}},
        {"letter cluster of switches", {"-vh"}, {{"version", std::nullopt}, {"help", std::nullopt}}},
        {"last letter of a cluster takes the next word",
         {"-vb", "site"},
         {{"version", std::nullopt}, {"build", "site"}}},
        {"empty data", {"build", ""}, {{"build", ""}}},
        {"repeated name", {"version", "version"}, {{"version", std::nullopt}, {"version", std::nullopt}}},
        {"several commands in order",
         {"help", "clean", "out", "-t", "x"},
         {{"help", std::nullopt}, {"clean", "out"}, {"test", "x"}}},
        {"lone dashes are skipped", {"-", "version", "-"}, {{"version", std::nullopt}}},
        {"data is any word that names no argument", {"test", "Build"}, {{"test", "Build"}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop because a successful parse would make the next case fail with
        // "Arguments already parsed."
        App app = command_app();
        auto result = app.parse_args(c.words);
        // The message is streamed only when the assertion fails, so error() is not touched on a
        // result that holds a value. A failure here leaves the whole test, and the remaining cases
        // do not run.
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(app.parsed(), c.parsed);
    }
}

TEST(Parser, RejectsCommandLinesWithExactMessage)
{
    struct Case {
        std::string_view name;
        std::vector<std::string> words;
        std::string_view message;
    };
    // A data error quotes the argument as it was written: "--build" reports "build" but "-b"
    // reports "b". Running out of tokens has a message of its own, apart from finding a token that
    // cannot be data. In "build -site" the second word lexes to the flags s, i, t and e, so build
    // meets a flag instead of data. In "version -c" the version part is fine, yet it must not stay
    // in the parsed list once c fails.
    Case const cases[] = {
        {"data missing at the end", {"build"}, "Unexpected end of token stream."},
        {"letter missing data at the end", {"version", "-c"}, "Unexpected end of token stream."},
        {"registered name is not data", {"build", "help"}, "Expected data for argument \"build\"!"},
        {"long flag is not data", {"build", "--site"}, "Expected data for argument \"build\"!"},
        {"letter flag followed by a flag names the letter", {"-b", "-c"}, "Expected data for argument \"b\"!"},
        {"data letter inside a cluster", {"-bt"}, "Expected data for argument \"b\"!"},
        {"long flag followed by a registered name", {"--test", "clean"}, "Expected data for argument \"test\"!"},
        {"leftover word", {"version", "extra"}, "Unrecognized argument: \"extra\""},
        {"unknown long flag", {"--x"}, "Unrecognized argument: \"x\""},
        {"bare double dash", {"--"}, "Unrecognized argument: \"\""},
        {"empty word alone", {""}, "Unrecognized argument: \"\""},
        {"names compare byte for byte", {"Version"}, "Unrecognized argument: \"Version\""},
        {"unknown letter", {"-x"}, "Could not find argument for letter \"x\"!"},
        {"dashed path becomes letters", {"build", "-site"}, "Expected data for argument \"build\"!"},
        {"non-ASCII letter", {"-\xC3\xA9"}, "Could not find argument for letter \"\xC3\xA9\"!"},
        {"first failure wins", {"-x", "--y"}, "Could not find argument for letter \"x\"!"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        App app = command_app();
        auto result = app.parse_args(c.words);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
        // Nothing of a failed parse remains, so the App can still parse.
        EXPECT_TRUE(app.parsed().empty());
        // A retry on the same App shows that the failed parse did not use up its one parse.
        EXPECT_TRUE(app.parse_args(std::vector<std::string>{"help"}).has_value());
    }
}

TEST(Parser, ParsesOnlyOnceUnlessNothingWasParsed)
{
    App app = command_app();
    // Lone dashes lex to no tokens, so this parse succeeds but records nothing, and the App stays
    // open for the next call.
    ASSERT_TRUE(app.parse_args(std::vector<std::string>{"-", "-"}).has_value());
    EXPECT_TRUE(app.parsed().empty());
    EXPECT_FALSE(app.was_used("help"));

    ASSERT_TRUE(app.parse_args(std::vector<std::string>{"help"}).has_value());
    auto again = app.parse_args(std::vector<std::string>{"version"});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "Arguments already parsed.");
    // The refused call must leave the first result as it was, with no version added.
    EXPECT_EQ(app.parsed(), (std::vector<ParsedArg>{{"help", std::nullopt}}));
}

TEST(Parser, SharedFirstLetterDisablesTheLetterOnly)
{
    App app("x", "1");
    // Both names start with "v", so that letter can no longer pick one of them. Registering the
    // second name still succeeds.
    ASSERT_TRUE(app.add_arg("verbose", false, "").has_value());
    ASSERT_TRUE(app.add_arg("version", false, "").has_value());
    ASSERT_TRUE(app.add_arg("\xC3\xA9t\xC3\xA9", false, "").has_value());

    // Parses on a temporary copy, which keeps app untouched for the full-name check at the end.
    // The message is read after that copy is gone.
    auto by_letter = App(app).parse_args(std::vector<std::string>{"-v"});
    ASSERT_FALSE(by_letter.has_value());
    EXPECT_EQ(by_letter.error().message, "Could not find argument for letter \"v\"!");

    // The letter is the whole first character, not its first byte.
    App multibyte = app;
    ASSERT_TRUE(multibyte.parse_args(std::vector<std::string>{"-\xC3\xA9"}).has_value());
    EXPECT_EQ(multibyte.parsed(), (std::vector<ParsedArg>{{"\xC3\xA9t\xC3\xA9", std::nullopt}}));

    // Full names keep working for both arguments, as a plain word and as a long flag.
    ASSERT_TRUE(app.parse_args(std::vector<std::string>{"verbose", "--version"}).has_value());
    EXPECT_TRUE(app.was_used("verbose"));
    EXPECT_TRUE(app.was_used("version"));
}

TEST(Parser, EmptyNameIsReachableOnlyAsAWord)
{
    App app("x", "1");
    ASSERT_TRUE(app.add_arg("", true, "").has_value());
    // "--" lexes to a long flag with empty text, which matches the argument registered under the
    // empty name, and the next word becomes its data.
    ASSERT_TRUE(app.parse_args(std::vector<std::string>{"--", "data"}).has_value());
    EXPECT_EQ(app.parsed(), (std::vector<ParsedArg>{{"", "data"}}));

    // Its own name is registered, so the empty word can never be its data.
    App again("x", "1");
    ASSERT_TRUE(again.add_arg("", true, "").has_value());
    auto result = again.parse_args(std::vector<std::string>{"", ""});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Expected data for argument \"\"!");
}

TEST(Registry, AddAndFindArguments)
{
    App app("Verdel", "0.2.0");
    EXPECT_EQ(app.name(), "Verdel");
    EXPECT_EQ(app.version(), "0.2.0");

    // An empty registry has its own message, different from the one for a name missing among
    // registered arguments.
    auto none = app.find_arg("build");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "No arguments set.");

    ASSERT_TRUE(app.add_arg("build", true, "builds").has_value());
    // The name alone decides what is a duplicate: another data setting and description do not make
    // it a new argument. The checks below show that the first registration is kept unchanged.
    auto twice = app.add_arg("build", false, "again");
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message, "The argument \"build\" has already been set.");
    ASSERT_EQ(app.args().size(), 1u);

    auto found = app.find_arg("build");
    ASSERT_TRUE(found.has_value());
    // Arg lists the description before the data flag, while add_arg takes the flag first.
    EXPECT_EQ(*found, (ottle::Arg{"build", "builds", true}));

    // A prefix of a registered name is not a match.
    auto missing = app.find_arg("buil");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "The argument \"buil\" was not set.");
}

TEST(Registry, QueriesAfterParse)
{
    App app = command_app();

    // Before a parse the lookups report that state and not the name, so both names get the same
    // message.
    for (std::string_view name : {"build", "nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(app.was_used(name));
        EXPECT_EQ(app.find_parsed(name).error().message, "Arguments not parsed yet.");
        EXPECT_EQ(app.get_data(name).error().message, "Arguments not parsed yet.");
    }

    // build occurs twice, once as a word and once as a letter. Both are recorded under the full
    // name, so asking for "b" finds nothing.
    ASSERT_TRUE(app.parse_args(std::vector<std::string>{"build", "one", "version", "-b", "two"}).has_value());
    EXPECT_TRUE(app.was_used("build"));
    EXPECT_TRUE(app.was_used("version"));
    EXPECT_FALSE(app.was_used("help"));
    EXPECT_FALSE(app.was_used("b"));

    EXPECT_EQ(app.get_data("build").value(), "one");  // the first occurrence wins
    EXPECT_EQ(app.find_parsed("build").value(), (ParsedArg{"build", "one"}));
    // version was parsed but carries no data, whereas clean was not parsed at all, and the two
    // cases have different messages.
    EXPECT_EQ(app.get_data("version").error().message, "Data could not be retrieved.");
    EXPECT_EQ(app.get_data("clean").error().message, "The argument \"clean\" was not parsed.");
    EXPECT_EQ(app.find_parsed("nothing").error().message, "The argument \"nothing\" was not parsed.");
}

TEST(Registry, GetDataWithEmptyRegistry)
{
    App app("x", "1");
    EXPECT_EQ(app.get_data("build").error().message, "Arguments not parsed yet.");
    // An empty command line parses even with nothing registered and leaves the App able to parse
    // again, which the copy below relies on.
    ASSERT_TRUE(app.parse_args(std::vector<std::string>{}).has_value());
    auto unknown = App(app).parse_args(std::vector<std::string>{"build"});
    // The parser reports the word itself here, not the "No arguments set." that find_arg gives for
    // an empty registry.
    EXPECT_EQ(unknown.error().message, "Unrecognized argument: \"build\"");
}

}  // namespace
