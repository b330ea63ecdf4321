/*
 * Runs short texts through a Reader into Probe and compares the exact error message, or "ok", that
 * comes out. Each test is a table of cases with a loop over it: one crosses node kinds with field
 * shapes, one checks the line and column of errors, and two check how strings and floats are
 * worded in messages, calling the describe functions directly where that is simpler than a text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "join.h"
#include "rux/deserialize.h"

namespace {

// One optional field of every shape, for the outcome table.
struct Probe {
    std::optional<bool> flag;
    std::optional<std::string> text;
    // Takes an array of strings. Another array passes as a sequence and is then refused at its
    // first element, a section there being named as a map.
    std::optional<std::vector<std::string>> list;
    std::optional<rux::StringMap> map;
    std::optional<std::vector<rux::StringMap>> maps;
};

rux::Result<Probe> probe_from_str(std::string_view text)
{
    rux::Reader reader = TRY(rux::Reader::from_str(text));
    Probe probe;
    // Each key gets one read or one skip before the next is asked for. The skip can fail too: it
    // walks the ignored value and reports an empty section in it.
    while (std::optional<std::string_view> key = reader.next_key()) {
        if (*key == "flag")
            TRY_VOID(reader.read(probe.flag));
        else if (*key == "text")
            TRY_VOID(reader.read(probe.text));
        else if (*key == "list")
            TRY_VOID(reader.read(probe.list));
        else if (*key == "map")
            TRY_VOID(reader.read(probe.map));
        else if (*key == "maps")
            TRY_VOID(reader.read(probe.maps));
        else
            TRY_VOID(reader.skip());
    }
    return probe;
}

// Folds success into the word "ok", so a table column can hold either outcome.
std::string error_of(std::string_view text)
{
    auto record = probe_from_str(text);
    return record.has_value() ? "ok" : record.error().message;
}

// Every node kind offered to every shape; "other" is a key no field names.
TEST(Deserialize, OutcomeByNodeKindAndShape)
{
    struct Case {
        // value is the text after the assignment; the later columns hold the outcome under the key
        // of that name, with ignored for the key "other". Rows are filled by position, so this
        // order must match theirs.
        std::string_view name, value, text, list, map, maps, ignored, flag;
    };
    // An array is judged in two steps: text refuses [false, true] whole as a sequence, while list
    // accepts the sequence and then refuses its element `false`. A section is checked for
    // emptiness before its shape, so | | gives one message in all six columns.
    // 18446744073709551615 is 2^64 - 1, the largest integer the parser takes.
    Case const cases[] = {
        {"boolean", "true", "invalid type: boolean `true`, expected a string",
         "invalid type: boolean `true`, expected a sequence", "invalid type: boolean `true`, expected a map",
         "invalid type: boolean `true`, expected a sequence", "ok", "ok"},
        {"string", "\"x\"", "ok", "invalid type: string \"x\", expected a sequence",
         "invalid type: string \"x\", expected a map", "invalid type: string \"x\", expected a sequence", "ok",
         "invalid type: string \"x\", expected a boolean"},
        {"float", "0.5", "invalid type: floating point `0.5`, expected a string",
         "invalid type: floating point `0.5`, expected a sequence",
         "invalid type: floating point `0.5`, expected a map",
         "invalid type: floating point `0.5`, expected a sequence", "ok",
         "invalid type: floating point `0.5`, expected a boolean"},
        {"integer", "5", "invalid type: integer `5`, expected a string",
         "invalid type: integer `5`, expected a sequence", "invalid type: integer `5`, expected a map",
         "invalid type: integer `5`, expected a sequence", "ok", "invalid type: integer `5`, expected a boolean"},
        {"boolean array", "[false, true]", "invalid type: sequence, expected a string",
         "invalid type: boolean `false`, expected a string", "invalid type: sequence, expected a map",
         "invalid type: boolean `false`, expected a map", "ok", "invalid type: sequence, expected a boolean"},
        {"float array", "[2., 1.5]", "invalid type: sequence, expected a string",
         "invalid type: floating point `2.0`, expected a string", "invalid type: sequence, expected a map",
         "invalid type: floating point `2.0`, expected a map", "ok", "invalid type: sequence, expected a boolean"},
        {"integer array", "[18446744073709551615]", "invalid type: sequence, expected a string",
         "invalid type: integer `18446744073709551615`, expected a string", "invalid type: sequence, expected a map",
         "invalid type: integer `18446744073709551615`, expected a map", "ok",
         "invalid type: sequence, expected a boolean"},
        {"string array", "[\"a\", \"b\"]", "invalid type: sequence, expected a string", "ok",
         "invalid type: sequence, expected a map", "invalid type: string \"a\", expected a map", "ok",
         "invalid type: sequence, expected a boolean"},
        {"section", "| \"k\" >~< \"v\" |", "invalid type: map, expected a string",
         "invalid type: map, expected a sequence", "ok", "invalid type: map, expected a sequence", "ok",
         "invalid type: map, expected a boolean"},
        {"empty section", "| |", "AST cannot be empty.", "AST cannot be empty.", "AST cannot be empty.",
         "AST cannot be empty.", "AST cannot be empty.", "AST cannot be empty."},
        {"section array", "[ | \"k\" >~< \"v\" | ]", "invalid type: sequence, expected a string",
         "invalid type: map, expected a string", "invalid type: sequence, expected a map", "ok", "ok",
         "invalid type: sequence, expected a boolean"},
        // A shape that refuses the whole sequence never reaches its sections.
        {"section array with empty section", "[ | | ]", "invalid type: sequence, expected a string",
         "AST cannot be empty.", "invalid type: sequence, expected a map", "AST cannot be empty.",
         "AST cannot be empty.", "invalid type: sequence, expected a boolean"},
        {"second section empty", "[ | \"k\" >~< \"v\" |, | | ]", "invalid type: sequence, expected a string",
         "invalid type: map, expected a string", "invalid type: sequence, expected a map", "AST cannot be empty.",
         "AST cannot be empty.", "invalid type: sequence, expected a boolean"},

    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The key list in the boolean row gives "list" >~< true.
        auto outcome = [&](std::string_view key) { return error_of(join({"\"", key, "\" >~< ", c.value})); };
        EXPECT_EQ(outcome("text"), c.text);
        EXPECT_EQ(outcome("list"), c.list);
        EXPECT_EQ(outcome("map"), c.map);
        EXPECT_EQ(outcome("maps"), c.maps);
        EXPECT_EQ(outcome("other"), c.ignored);
        EXPECT_EQ(outcome("flag"), c.flag);
    }
    // A comment is a token, so the stream is not empty and the text passes, where one of blanks
    // alone fails.
    EXPECT_EQ(error_of("# all fields optional"), "ok");
}

// Every error with a place in the text says where: lexer errors at the offending character,
// parser errors at the token that stopped the parse or at the end of the text, record errors at
// the value or key concerned. Errors about the text as a whole have no place.
TEST(Deserialize, PlacesErrorsByLineAndColumn)
{
    struct Case {
        std::string_view name, input, message;
        // Both count from 1, the column in characters; 0 and 0 stand for an error with no place.
        std::size_t line, column;
    };
    Case const cases[] = {
        {"unexpected character", "\"k\" >~< -5", "Unexepected character at position \"8\"!", 1, 9},
        {"columns count characters", "\"\xC3\xA9\" >~< 1\n  x", "Unexepected character at position \"12\"!", 2, 3},
        {"two points: after the run", "\"f\" >~< 1.2.3 ", "Unexepected character at position \"13\"!", 1, 14},
        {"string left open: its quote", "\"a\" >~< \"open\nmore", "Unexpected end of token stream!", 1, 9},
        {"empty text", "", "The supplied string cannot be empty.", 0, 0},
        {"blanks only", " \n", "Token stream cannot be empty.", 0, 0},
        {"no statement", "\"a\" >~< 1\n|", "Expected a string and then an assignment smybol.", 2, 1},
        {"bad value", "\"a\" >~< ,", "Unexpected value token.", 1, 9},
        {"bad first element", "\"a\" >~< []", "Unexpected token.", 1, 10},
        {"end of text", "\"a\" >~<", "Unexpected end of token stream:", 1, 8},
        {"end after a line feed", "\"a\" >~<\n", "Unexpected end of token stream:", 2, 1},
        {"wrong kind", "\"a\" >~< [1 2]", "Expected token of type \"Comma\"!", 1, 12},
        {"number too large", "\"a\" >~< [1, 99999999999999999999]", "number too large to fit in target type", 1, 13},
        {"duplicate: the second key", "\"text\" >~< \"a\"\n\"text\" >~< \"b\"", "duplicate field `text`", 2, 1},
        {"invalid type: the value", "\"text\" >~< 5", "invalid type: integer `5`, expected a string", 1, 12},
        {"first element", "\"list\" >~< [true]", "invalid type: boolean `true`, expected a string", 1, 13},
        {"entry in a map", "\"map\" >~< |\n  \"a\" >~< 5 |", "invalid type: integer `5`, expected a string", 2, 11},
        {"empty section: its marker", "\"map\" >~< | |", "AST cannot be empty.", 1, 11},
        {"second section empty", "\"maps\" >~< [ | \"k\" >~< \"v\" |, | | ]", "AST cannot be empty.", 1, 31},
        {"map for a list", "\"list\" >~< [ | \"k\" >~< \"v\" | ]", "invalid type: map, expected a string", 1, 14},
        {"section opened by a comment", "\"list\" >~< [ | # c\n \"k\" >~< \"v\" | ]",
         "invalid type: map, expected a string", 1, 14},
        {"empty after a comment-only section", "\"other\" >~< [ | # c\n |, | | ]", "AST cannot be empty.", 2, 5},
        // Ignored values are walked in document order: the section inside the first element
        // comes before the empty second element.
        {"ignored: first empty in order", "\"other\" >~< [ | \"x\" >~< | | |, | | ]", "AST cannot be empty.", 1, 25},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = probe_from_str(c.input);
        // An ASSERT, because error() has nothing to give on success; a case that parses ends the
        // whole test here.
        ASSERT_FALSE(probe.has_value());
        EXPECT_EQ(probe.error().message, c.message);
        EXPECT_EQ(probe.error().position.line, c.line);
        EXPECT_EQ(probe.error().position.column, c.column);
    }
}

TEST(Deserialize, NamesStringsWithEscapes)
{
    struct Case {
        std::string_view name;
        std::string value, shown;
    };
    // The length 4 keeps the leading NUL, at which a plain literal would end. Bytes C2 85 and C2
    // 9F are U+0085 and U+009F, both C1 controls; C2 A0 is U+00A0, the first character past that
    // range, and stays as its two bytes.
    Case const cases[] = {
        {"backslash doubled", "a\\b", "\"a\\\\b\""},
        {"tab, CR and LF", "\t\r\n", "\"\\t\\r\\n\""},
        {"other controls in hex", std::string("\0\x01\x1b\x7f", 4), "\"\\u{0}\\u{1}\\u{1b}\\u{7f}\""},
        {"C1 controls in hex, the character after them kept", "\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u{85}\\u{9f}\xC2\xA0\""},
        {"non-ASCII kept", "caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The text goes under list because that shape refuses a string and quotes it in the
        // message; text would accept it.
        EXPECT_EQ(error_of(join({"\"list\" >~< \"", c.value, "\""})),
                  join({"invalid type: string ", c.shown, ", expected a sequence"}));
    }
    // Pasted into a text as above, the inner quotes would end the string early, so this one is
    // described directly.
    EXPECT_EQ(rux::detail::describe_string("say \"hi\""), "string \"say \\\"hi\\\"\"");
}

TEST(Deserialize, NamesFloatsInShortestPlainDecimal)
{
    struct Case {
        double value;
        std::string shown;
    };
    // A finite value shows the fewest digits that read back as the same double, with no exponent
    // and at least one digit after the point. 0.1 + 0.2 is not the double nearest 0.3 and needs 17
    // digits. The largest double shows 17 digits and 292 zeros, 309 in all, and the smallest
    // positive one has 323 zeros before its 5. Infinity is what the parser makes of a literal too
    // large for a double.
    Case const cases[] = {
        {2.0, "2.0"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {1.5e21, "1500000000000000000000.0"},
        {1e300, join({"1", std::string(300, '0'), ".0"})},
        {5e-324, join({"0.", std::string(323, '0'), "5"})},
        {1.7976931348623157e308, join({"17976931348623157", std::string(292, '0'), ".0"})},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shown);
        // Called directly, since a text cannot carry -2.5: the lexer refuses the minus sign.
        EXPECT_EQ(rux::detail::describe_float(c.value), c.shown);
    }
}

}  // namespace
