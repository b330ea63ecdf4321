#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "join.h"
#include "rux/deserialize.h"

namespace {

struct SiteConfig {
    std::string dist_dir;
    std::optional<std::vector<std::string>> copy_files;
    std::optional<std::vector<std::string>> iter_content;
    std::optional<rux::StringMap> user_config;
};

struct PageMeta {
    std::string title;
    std::string layout;
    std::string description;
    std::optional<rux::StringMap> user_config;
};

struct DataFile {
    std::vector<rux::StringMap> items;
};

// One optional field of every shape, for the outcome table.
struct Probe {
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> list;
    std::optional<rux::StringMap> map;
    std::optional<std::vector<rux::StringMap>> maps;
};

} // namespace

template <>
struct rux::Record<SiteConfig> {
    static constexpr auto fields = std::tuple {
        rux::field("dist_dir", &SiteConfig::dist_dir),
        rux::field("copy_files", &SiteConfig::copy_files),
        rux::field("iter_content", &SiteConfig::iter_content),
        rux::field("user_config", &SiteConfig::user_config),
    };
};

template <>
struct rux::Record<PageMeta> {
    static constexpr auto fields = std::tuple {
        rux::field("title", &PageMeta::title),
        rux::field("layout", &PageMeta::layout),
        rux::field("description", &PageMeta::description),
        rux::field("user_config", &PageMeta::user_config),
    };
};

template <>
struct rux::Record<DataFile> {
    static constexpr auto fields = std::tuple { rux::field("items", &DataFile::items) };
};

template <>
struct rux::Record<Probe> {
    static constexpr auto fields = std::tuple {
        rux::field("text", &Probe::text),
        rux::field("list", &Probe::list),
        rux::field("map", &Probe::map),
        rux::field("maps", &Probe::maps),
    };
};

namespace {

template <typename T>
std::string error_of(std::string_view text)
{
    auto record = rux::from_str<T>(text);
    return record.has_value() ? "ok" : record.error().message;
}

// Every node kind offered to every shape; "other" is a key no field names.
TEST(Deserialize, OutcomeByNodeKindAndShape)
{
    struct Case {
        std::string_view name, value, text, list, map, maps, ignored;
    };
    Case const cases[] = {
        { "boolean", "true", "invalid type: boolean `true`, expected a string",
            "invalid type: boolean `true`, expected a sequence", "invalid type: boolean `true`, expected a map",
            "invalid type: boolean `true`, expected a sequence", "ok" },
        { "string", "\"x\"", "ok", "invalid type: string \"x\", expected a sequence",
            "invalid type: string \"x\", expected a map", "invalid type: string \"x\", expected a sequence", "ok" },
        { "float", "0.5", "invalid type: floating point `0.5`, expected a string",
            "invalid type: floating point `0.5`, expected a sequence", "invalid type: floating point `0.5`, expected a map",
            "invalid type: floating point `0.5`, expected a sequence", "ok" },
        { "integer", "5", "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a sequence",
            "invalid type: integer `5`, expected a map", "invalid type: integer `5`, expected a sequence", "ok" },
        { "boolean array", "[false, true]", "invalid type: sequence, expected a string",
            "invalid type: boolean `false`, expected a string", "invalid type: sequence, expected a map",
            "invalid type: boolean `false`, expected a map", "ok" },
        { "float array", "[2., 1.5]", "invalid type: sequence, expected a string",
            "invalid type: floating point `2.0`, expected a string", "invalid type: sequence, expected a map",
            "invalid type: floating point `2.0`, expected a map", "ok" },
        { "integer array", "[18446744073709551615]", "invalid type: sequence, expected a string",
            "invalid type: integer `18446744073709551615`, expected a string", "invalid type: sequence, expected a map",
            "invalid type: integer `18446744073709551615`, expected a map", "ok" },
        { "string array", "[\"a\", \"b\"]", "invalid type: sequence, expected a string", "ok",
            "invalid type: sequence, expected a map", "invalid type: string \"a\", expected a map", "ok" },
        { "section", "| \"k\" >~< \"v\" |", "invalid type: map, expected a string", "invalid type: map, expected a sequence",
            "ok", "invalid type: map, expected a sequence", "ok" },
        { "empty section", "| |", "AST cannot be empty.", "AST cannot be empty.", "AST cannot be empty.",
            "AST cannot be empty.", "AST cannot be empty." },
        { "section array", "[ | \"k\" >~< \"v\" | ]", "invalid type: sequence, expected a string",
            "invalid type: map, expected a string", "invalid type: sequence, expected a map", "ok", "ok" },
        // A shape that refuses the whole sequence never reaches its sections.
        { "section array with empty section", "[ | | ]", "invalid type: sequence, expected a string",
            "AST cannot be empty.", "invalid type: sequence, expected a map", "AST cannot be empty.",
            "AST cannot be empty." },
        { "second section empty", "[ | \"k\" >~< \"v\" |, | | ]", "invalid type: sequence, expected a string",
            "invalid type: map, expected a string", "invalid type: sequence, expected a map", "AST cannot be empty.",
            "AST cannot be empty." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = [&](std::string_view key) { return error_of<Probe>(join({ "\"", key, "\" >~< ", c.value })); };
        EXPECT_EQ(outcome("text"), c.text);
        EXPECT_EQ(outcome("list"), c.list);
        EXPECT_EQ(outcome("map"), c.map);
        EXPECT_EQ(outcome("maps"), c.maps);
        EXPECT_EQ(outcome("other"), c.ignored);
    }
}

TEST(Deserialize, FillsSiteConfig)
{
    auto config = rux::from_str<SiteConfig>("# site\n"
                                            "\"dist_dir\" >~< \"out\"\n"
                                            "\"copy_files\" >~< [\"assets\", \"images\",]\n"
                                            "\"theme\" >~< | \"deep\" >~< [ | \"x\" >~< 1 | ] |\n"
                                            "\"user_config\" >~< | \"site_name\" >~< \"Notes\" # c\n \"year\" >~< \"24\" \"year\" >~< \"25\" |\n");
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(config->dist_dir, "out");
    EXPECT_EQ(config->copy_files, (std::vector<std::string> { "assets", "images" }));
    EXPECT_FALSE(config->iter_content.has_value());
    EXPECT_EQ(config->user_config, (rux::StringMap { { "site_name", "Notes" }, { "year", "25" } }));

    auto minimal = rux::from_str<SiteConfig>("\"dist_dir\" >~< \"\"");
    ASSERT_TRUE(minimal.has_value());
    EXPECT_FALSE(minimal->copy_files || minimal->iter_content || minimal->user_config);

    auto comment_only_map = rux::from_str<SiteConfig>("\"dist_dir\" >~< \"d\" \"user_config\" >~< | # nothing\n |");
    ASSERT_TRUE(comment_only_map.has_value());
    EXPECT_EQ(comment_only_map->user_config, rux::StringMap {});
}

TEST(Deserialize, ReportsRecordFailuresInOrder)
{
    struct Case {
        std::string_view name;
        std::string input, message;
    };
    Case const cases[] = {
        { "empty text", "", "The supplied string cannot be empty." },
        { "blanks only", " \n\t", "Token stream cannot be empty." },
        { "parse error", "\"dist_dir\" >~< ]", "Unexpected value token." },
        { "comments only", "# one\n# two", "missing field `dist_dir`" },
        { "single string for a list", "\"dist_dir\" >~< \"d\" \"copy_files\" >~< \"assets\"",
            "invalid type: string \"assets\", expected a sequence" },
        { "dist_dir twice", "\"dist_dir\" >~< \"a\" \"dist_dir\" >~< \"b\"", "duplicate field `dist_dir`" },
        // The repeat is refused before its value is looked at.
        { "duplicate before conversion", "\"copy_files\" >~< [\"a\"] \"copy_files\" >~< 5", "duplicate field `copy_files`" },
        { "duplicate before emptiness", "\"user_config\" >~< | \"a\" >~< \"b\" | \"user_config\" >~< | |",
            "duplicate field `user_config`" },
        // Missing fields are only checked once every statement has been read.
        { "bad value before missing", "\"copy_files\" >~< 5", "invalid type: integer `5`, expected a sequence" },
        { "ignored empty section before missing", "\"other\" >~< | |", "AST cannot be empty." },
        { "integer for dist_dir", "\"dist_dir\" >~< 5", "invalid type: integer `5`, expected a string" },
        { "entries are signed", "\"dist_dir\" >~< 18446744073709551615", "invalid type: integer `-1`, expected a string" },
        { "signed boundary", "\"dist_dir\" >~< 9223372036854775808",
            "invalid type: integer `-9223372036854775808`, expected a string" },
        { "largest positive", "\"dist_dir\" >~< 9223372036854775807",
            "invalid type: integer `9223372036854775807`, expected a string" },
        { "array elements are unsigned", "\"dist_dir\" >~< \"d\" \"iter_content\" >~< [18446744073709551615]",
            "invalid type: integer `18446744073709551615`, expected a string" },
        { "boolean in user_config", "\"dist_dir\" >~< \"d\" \"user_config\" >~< | \"a\" >~< true |",
            "invalid type: boolean `true`, expected a string" },
        { "integer in user_config", "\"user_config\" >~< | \"a\" >~< 5 |", "invalid type: integer `5`, expected a string" },
        { "empty user_config", "\"dist_dir\" >~< \"d\" \"user_config\" >~< | |", "AST cannot be empty." },
        { "section in user_config", "\"user_config\" >~< | \"a\" >~< | \"b\" >~< \"c\" | |",
            "invalid type: map, expected a string" },
        { "empty section in user_config", "\"user_config\" >~< | \"a\" >~< | | |", "AST cannot be empty." },
        { "empty section deep in an ignored key", "\"dist_dir\" >~< \"d\" \"x\" >~< | \"y\" >~< [ | \"z\" >~< | \"w\" >~< | | | | ] |",
            "AST cannot be empty." },
        { "float in plain decimal", join({ "\"dist_dir\" >~< 1", std::string(300, '0'), "." }),
            join({ "invalid type: floating point `1", std::string(300, '0'), ".0`, expected a string" }) },
        { "small float", "\"dist_dir\" >~< 0.0000001", "invalid type: floating point `0.0000001`, expected a string" },
        { "infinite float", join({ "\"dist_dir\" >~< 1", std::string(400, '0'), "." }), "invalid type: floating point `inf`, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of<SiteConfig>(c.input), c.message);
    }
}

TEST(Deserialize, ReportsFirstMissingFieldInFieldOrder)
{
    EXPECT_EQ(error_of<PageMeta>("# none"), "missing field `title`");
    EXPECT_EQ(error_of<PageMeta>("\"description\" >~< \"d\""), "missing field `title`");
    EXPECT_EQ(error_of<PageMeta>("\"title\" >~< \"t\" \"description\" >~< \"d\""), "missing field `layout`");
    EXPECT_EQ(error_of<Probe>("# all fields optional"), "ok");

    auto page = rux::from_str<PageMeta>("\"layout\" >~< \"post\" \"title\" >~< \"T\" \"description\" >~< \"\"");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->title, "T");
    EXPECT_EQ(page->layout, "post");
    EXPECT_FALSE(page->user_config.has_value());
}

TEST(Deserialize, FillsDataFile)
{
    auto data = rux::from_str<DataFile>("\"items\" >~< [\n"
                                        "  | \"name\" >~< \"a\" \"name\" >~< \"b\" |,\n"
                                        "  | # only a comment\n |\n"
                                        "]\n"
                                        "\"notes\" >~< 3");
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->items, (std::vector<rux::StringMap> { { { "name", "b" } }, {} }));

    EXPECT_EQ(error_of<DataFile>("\"other\" >~< 1"), "missing field `items`");
    EXPECT_EQ(error_of<DataFile>("\"items\" >~< [ | \"a\" >~< \"b\" | ] \"items\" >~< 1"), "duplicate field `items`");
    EXPECT_EQ(error_of<DataFile>("\"items\" >~< | \"a\" >~< \"b\" |"), "invalid type: map, expected a sequence");
    EXPECT_EQ(error_of<DataFile>("\"items\" >~< [ | \"a\" >~< 1.25 | ]"), "invalid type: floating point `1.25`, expected a string");
}

TEST(Deserialize, NamesStringsWithEscapes)
{
    struct Case {
        std::string_view name;
        std::string value, shown;
    };
    Case const cases[] = {
        { "backslash doubled", "a\\b", "\"a\\\\b\"" },
        { "tab, CR and LF", "\t\r\n", "\"\\t\\r\\n\"" },
        { "other controls in hex", std::string("\0\x01\x1b\x7f", 4), "\"\\u{0}\\u{1}\\u{1b}\\u{7f}\"" },
        { "C1 controls in hex, the character after them kept", "\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u{85}\\u{9f}\xC2\xA0\"" },
        { "non-ASCII kept", "caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of<Probe>(join({ "\"list\" >~< \"", c.value, "\"" })), join({ "invalid type: string ", c.shown, ", expected a sequence" }));
    }
    EXPECT_EQ(rux::detail::describe_string("say \"hi\""), "string \"say \\\"hi\\\"\"");
}

TEST(Deserialize, NamesFloatsInShortestPlainDecimal)
{
    struct Case {
        double value;
        std::string shown;
    };
    Case const cases[] = {
        { 2.0, "2.0" },
        { 0.5, "0.5" },
        { 0.0, "0.0" },
        { 123.456, "123.456" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1e-7, "0.0000001" },
        { 1.5e21, "1500000000000000000000.0" },
        { 1e300, join({ "1", std::string(300, '0'), ".0" }) },
        { 5e-324, join({ "0.", std::string(323, '0'), "5" }) },
        { 1.7976931348623157e308, join({ "17976931348623157", std::string(292, '0'), ".0" }) },
        { -2.5, "-2.5" },
        { std::numeric_limits<double>::infinity(), "inf" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(rux::detail::describe_float(c.value), c.shown);
    }
}

} // namespace
