// The three records filled from configuration text: site configuration, front matter, data file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "verdel/config.h"
#include "verdel/context.h"
#include "verdel/page.h"

namespace {

using verdel::DataFile;
using verdel::PageMeta;
using verdel::SiteConfig;

// Puts the pieces end to end with nothing between them, so a case can hold a number hundreds of
// digits long. The views may point at temporary strings: those live until the calling expression
// ends, and the text is copied before that.
std::string join(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (auto piece : pieces)
        out.append(piece);
    return out;
}

// Gives one string for either outcome, so a text that is accepted by mistake shows up as "ok" in a
// failed comparison, and error() is not read from a record that has a value.
template <typename Fill>
std::string error_of(Fill fill, std::string_view text)
{
    auto record = fill(text);
    return record.has_value() ? "ok" : record.error().message;
}

std::string config_error(std::string_view text) { return error_of(verdel::site_config_from_str, text); }
std::string page_error(std::string_view text) { return error_of(verdel::page_meta_from_str, text); }
std::string data_error(std::string_view text) { return error_of(verdel::data_file_from_str, text); }

// Covers the lenient side of filling: comments, a trailing comma in an array, an unknown key and a
// repeated key inside user_config are accepted.
TEST(Records, FillsSiteConfig)
{
    // "theme" is no field of the record, so its nested section is read and dropped. "year" is
    // given twice within user_config and the later "25" wins, unlike a repeated field of the
    // record itself, which is an error. The line feed after "# c" ends the comment; without it the
    // rest of that line would be swallowed.
    auto config = verdel::site_config_from_str(
        "# site\n"
        "\"dist_dir\" >~< \"out\"\n"
        "\"copy_files\" >~< [\"assets\", \"images\",]\n"
        "\"theme\" >~< | \"deep\" >~< [ | \"x\" >~< 1 | ] |\n"
        "\"user_config\" >~< | \"site_name\" >~< \"Notes\" # c\n \"year\" >~< \"24\" \"year\" >~< \"25\" |\n");
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(config->dist_dir, "out");
    EXPECT_EQ(config->copy_files, (std::vector<std::string>{"assets", "images"}));
    EXPECT_FALSE(config->iter_content.has_value());
    EXPECT_EQ(config->user_config, (rux::StringMap{{"site_name", "Notes"}, {"year", "25"}}));

    // An empty string is still a value: dist_dir counts as given, and the three optional fields
    // stay unset.
    auto minimal = verdel::site_config_from_str("\"dist_dir\" >~< \"\"");
    ASSERT_TRUE(minimal.has_value());
    EXPECT_FALSE(minimal->copy_files || minimal->iter_content || minimal->user_config);

    // A section holding just a comment is accepted as an empty map, while "| |" with nothing
    // inside fails with "AST cannot be empty." in the cases below. The line feed keeps the closing
    // bar out of the comment.
    auto comment_only_map = verdel::site_config_from_str("\"dist_dir\" >~< \"d\" \"user_config\" >~< | # nothing\n |");
    ASSERT_TRUE(comment_only_map.has_value());
    // Comparing an optional with a plain map is false when the optional is unset, so this also
    // proves that the field is present.
    EXPECT_EQ(comment_only_map->user_config, rux::StringMap{});
}

// Many inputs here have two things wrong at once, and the expected message tells which is found
// first: the text as a whole, then the statements in the order written, then the missing fields.
TEST(Records, ReportsRecordFailuresInOrder)
{
    // input and message own their text because some are built by join, whose result is a
    // temporary; a view of it would dangle once the table is built.
    struct Case {
        std::string_view name;
        std::string input, message;
    };
    // Numbers show how a value's place changes its type. As an entry, 18446744073709551615 (2^64 -
    // 1) wraps to the signed -1, and 9223372036854775808 (2^63) to the lowest signed value; as an
    // array element the former keeps its unsigned reading. A 1 with 300 zeros fits a double and is
    // printed in full without an exponent, while 400 zeros are beyond its range and give inf.
    Case const cases[] = {
        {"empty text", "", "The supplied string cannot be empty."},
        {"blanks only", " \n\t", "Token stream cannot be empty."},
        {"parse error", "\"dist_dir\" >~< ]", "Unexpected value token."},
        {"comments only", "# one\n# two", "missing field `dist_dir`"},
        {"single string for a list", "\"dist_dir\" >~< \"d\" \"copy_files\" >~< \"assets\"",
         "invalid type: string \"assets\", expected a sequence"},
        {"dist_dir twice", "\"dist_dir\" >~< \"a\" \"dist_dir\" >~< \"b\"", "duplicate field `dist_dir`"},
        // The repeat is refused before its value is looked at.
        {"duplicate before conversion", "\"copy_files\" >~< [\"a\"] \"copy_files\" >~< 5",
         "duplicate field `copy_files`"},
        {"duplicate before emptiness", "\"user_config\" >~< | \"a\" >~< \"b\" | \"user_config\" >~< | |",
         "duplicate field `user_config`"},
        // Missing fields are only checked once every statement has been read.
        {"bad value before missing", "\"copy_files\" >~< 5", "invalid type: integer `5`, expected a sequence"},
        {"ignored empty section before missing", "\"other\" >~< | |", "AST cannot be empty."},
        {"integer for dist_dir", "\"dist_dir\" >~< 5", "invalid type: integer `5`, expected a string"},
        {"entries are signed", "\"dist_dir\" >~< 18446744073709551615",
         "invalid type: integer `-1`, expected a string"},
        {"signed boundary", "\"dist_dir\" >~< 9223372036854775808",
         "invalid type: integer `-9223372036854775808`, expected a string"},
        {"largest positive", "\"dist_dir\" >~< 9223372036854775807",
         "invalid type: integer `9223372036854775807`, expected a string"},
        {"array elements are unsigned", "\"dist_dir\" >~< \"d\" \"iter_content\" >~< [18446744073709551615]",
         "invalid type: integer `18446744073709551615`, expected a string"},
        {"boolean in user_config", "\"dist_dir\" >~< \"d\" \"user_config\" >~< | \"a\" >~< true |",
         "invalid type: boolean `true`, expected a string"},
        {"integer in user_config", "\"user_config\" >~< | \"a\" >~< 5 |",
         "invalid type: integer `5`, expected a string"},
        {"empty user_config", "\"dist_dir\" >~< \"d\" \"user_config\" >~< | |", "AST cannot be empty."},
        {"section in user_config", "\"user_config\" >~< | \"a\" >~< | \"b\" >~< \"c\" | |",
         "invalid type: map, expected a string"},
        {"empty section in user_config", "\"user_config\" >~< | \"a\" >~< | | |", "AST cannot be empty."},
        {"empty section deep in an ignored key",
         "\"dist_dir\" >~< \"d\" \"x\" >~< | \"y\" >~< [ | \"z\" >~< | \"w\" >~< | | | | ] |", "AST cannot be empty."},
        {"float in plain decimal", join({"\"dist_dir\" >~< 1", std::string(300, '0'), "."}),
         join({"invalid type: floating point `1", std::string(300, '0'), ".0`, expected a string"})},
        {"small float", "\"dist_dir\" >~< 0.0000001", "invalid type: floating point `0.0000001`, expected a string"},
        {"infinite float", join({"\"dist_dir\" >~< 1", std::string(400, '0'), "."}),
         "invalid type: floating point `inf`, expected a string"},
    };
    // The trace puts the case name into a failure message, and EXPECT lets the remaining cases run
    // after a mismatch.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(config_error(c.input), c.message);
    }
}

// The order of the fields decides which missing one is named, not the order of the text: with
// title and layout both absent, title is reported.
TEST(Records, ReportsFirstMissingFieldInFieldOrder)
{
    // A missing field has no place in the text.
    EXPECT_FALSE(verdel::page_meta_from_str("# none").error().position.known());
    EXPECT_EQ(page_error("# none"), "missing field `title`");
    EXPECT_EQ(page_error("\"description\" >~< \"d\""), "missing field `title`");
    EXPECT_EQ(page_error("\"title\" >~< \"t\" \"description\" >~< \"d\""), "missing field `layout`");

    // The keys stand in another order than the fields are checked, and the empty description still
    // counts as given.
    auto page = verdel::page_meta_from_str("\"layout\" >~< \"post\" \"title\" >~< \"T\" \"description\" >~< \"\"");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->title, "T");
    EXPECT_EQ(page->layout, "post");
    EXPECT_FALSE(page->user_config.has_value());
}

// permalink and draft may be left out: an absent permalink stays unset, while an absent draft
// reads as false and so cannot be told from one written as false.
TEST(Records, FillsPermalinkAndDraft)
{
    // Holds the three fields given in each text below. The space at the end keeps the last value
    // apart from the key that is appended.
    std::string const base = "\"title\" >~< \"T\" \"layout\" >~< \"post\" \"description\" >~< \"d\" ";
    auto plain = verdel::page_meta_from_str(base);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->permalink.has_value());
    EXPECT_FALSE(plain->draft);

    auto set = verdel::page_meta_from_str(base + "\"permalink\" >~< \"/feed.xml\" \"draft\" >~< true");
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->permalink, "/feed.xml");
    EXPECT_TRUE(set->draft);
    EXPECT_FALSE(verdel::page_meta_from_str(base + "\"draft\" >~< false")->draft);

    // Nothing is converted to a boolean: the string "yes" and the integer 1 are both refused. A
    // second draft is refused even though it repeats the same value.
    EXPECT_EQ(page_error(base + "\"draft\" >~< \"yes\""), "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(page_error(base + "\"draft\" >~< 1"), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(page_error(base + "\"permalink\" >~< true"), "invalid type: boolean `true`, expected a string");
    EXPECT_EQ(page_error(base + "\"draft\" >~< true \"draft\" >~< true"), "duplicate field `draft`");
}

// Each section in items becomes one map of strings, in the order written.
TEST(Records, FillsDataFile)
{
    // The first item repeats "name", so "b" replaces "a". The second holds just a comment and
    // still takes its place as an empty map. "notes" is unknown, so its integer value is no error.
    auto data = verdel::data_file_from_str("\"items\" >~< [\n"
                                           "  | \"name\" >~< \"a\" \"name\" >~< \"b\" |,\n"
                                           "  | # only a comment\n |\n"
                                           "]\n"
                                           "\"notes\" >~< 3");
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->items, (std::vector<rux::StringMap>{{{"name", "b"}}, {}}));

    EXPECT_EQ(data_error("\"other\" >~< 1"), "missing field `items`");
    // The second items has a value of the wrong type as well, but the repeat is reported, so the
    // name is checked before the value is converted.
    EXPECT_EQ(data_error("\"items\" >~< [ | \"a\" >~< \"b\" | ] \"items\" >~< 1"), "duplicate field `items`");
    EXPECT_EQ(data_error("\"items\" >~< | \"a\" >~< \"b\" |"), "invalid type: map, expected a sequence");
    EXPECT_EQ(data_error("\"items\" >~< [ | \"a\" >~< 1.25 | ]"),
              "invalid type: floating point `1.25`, expected a string");
}

}  // namespace
