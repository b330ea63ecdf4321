/*
 * Checks the parser by turning its trees into one line of text. parse_text runs the public route,
 * from lexer to TokenStream to rux::parse, and passes on the first error; render_text gives the
 * rendered tree or the error message, which the tables compare with exact text. At the end
 * DocumentMaker generates texts from a fixed seed, and both this route and rux::detail::parse_text
 * read them, so a change made to one parser but not the other shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "join.h"
#include "modules/parser_internal.h"
#include "rux/lexer.h"
#include "rux/parser.h"
#include "rux/token_stream.h"
#include "support/position.h"

namespace {

using rux::Node;
using rux::NodeKind;

// A compact rendering of a tree: Kind:key=value, bodies in braces, elements in brackets.
void render(Node const& node, std::string& out);

// Calls render for the nodes, which comes back here for sections, so the recursion goes as deep as
// the sections nest. An empty body gives {}.
void render_body(rux::Body const& body, std::string& out)
{
    out += '{';
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i > 0)
            out += ' ';
        render(body[i], out);
    }
    out += '}';
}

// show turns one element into something a string can append. auto&& also binds to the proxy
// objects that a container such as std::vector<bool> yields by value, which a plain auto& would
// refuse.
template <typename Values, typename Show>
void render_values(Values const& values, std::string& out, Show show)
{
    out += '[';
    bool first = true;
    for (auto&& value : values) {
        if (!first)
            out += ',';
        first = false;
        out += show(value);
    }
    out += ']';
}

// std::to_string writes six decimals, so 0.5 shows as 0.500000 and values that differ further down
// look alike; ConvertsFloatsToTheNearestDouble therefore compares the doubles themselves.
std::string show_float(double value) { return std::to_string(value); }

void render(Node const& node, std::string& out)
{
    out += rux::node_kind_name(node.kind());
    if (node.kind() == NodeKind::Comment)
        return;
    out += ':';
    out += node.key();
    out += '=';
    // The chain relies on get giving a null pointer when the node holds another type. A kind added
    // without a branch here would show nothing after the equals sign.
    if (auto const* entry = node.get<rux::BooleanEntry>())
        out += entry->value ? "true" : "false";
    else if (auto const* text = node.get<rux::StringEntry>())
        out += text->value;
    else if (auto const* number = node.get<rux::FloatEntry>())
        out += show_float(number->value);
    else if (auto const* integer = node.get<rux::IntegerEntry>())
        out += std::to_string(integer->value);
    else if (auto const* booleans = node.get<rux::BooleanArray>())
        render_values(booleans->values, out, [](bool value) { return std::string(value ? "true" : "false"); });
    else if (auto const* floats = node.get<rux::FloatArray>())
        render_values(floats->values, out, show_float);
    else if (auto const* integers = node.get<rux::IntegerArray>())
        render_values(integers->values, out, [](std::uint64_t value) { return std::to_string(value); });
    else if (auto const* strings = node.get<rux::StringArray>())
        render_values(strings->values, out, [](std::string const& value) { return value; });
    else if (auto const* section = node.get<rux::Section>())
        render_body(section->body, out);
    else if (auto const* array = node.get<rux::SectionArray>())
        render_values(array->bodies, out, [](rux::Body const& body) {
            std::string rendered;
            render_body(body, rendered);
            return rendered;
        });
}

// Empty text fails in the lexer. Text of blanks alone lexes to an empty list, which
// TokenStream::create refuses, so neither reaches the parser.
rux::Result<std::vector<Node>> parse_text(std::string_view text)
{
    auto tokens = rux::lex(text);
    if (!tokens)
        return std::unexpected(tokens.error());
    auto stream = rux::TokenStream::create(std::move(*tokens));
    if (!stream)
        return std::unexpected(stream.error());
    return rux::parse(*stream);
}

std::string render_text(std::string_view text)
{
    auto nodes = parse_text(text);
    if (!nodes)
        return "error: " + nodes.error().message;
    std::string out;
    render_body(*nodes, out);
    return out;
}

TEST(Parser, WorkedExample)
{
    std::string_view const text = "\"dist_dir\" >~< \"out\"   # where pages go\n"
                                  "\"copy_files\" >~< [\"assets\", \"images\",]\n"
                                  "\"user_config\" >~< |\n"
                                  "    \"site_name\" >~< \"Notes\"\n"
                                  "    \"year\" >~< \"24\"\n"
                                  "|\n"
                                  "\"items\" >~< [\n"
                                  "    | \"title\" >~< \"First\" | ,\n"
                                  "    | \"title\" >~< \"Second\" |\n"
                                  "]\n"
                                  "\"ratio\" >~< 0.5\n"
                                  "\"count\" >~< 12\n"
                                  "\"hidden\" >~< false\n";
    auto nodes = parse_text(text);
    ASSERT_TRUE(nodes.has_value()) << nodes.error().message;
    // Seven statements and the comment on the first line.
    ASSERT_EQ(nodes->size(), 8u);
    // Quotes decide the type: the year is written as a quoted 24 and stays a StringEntry, while
    // the bare 12 becomes an IntegerEntry. The comma after the last file name adds no element.
    EXPECT_EQ(render_text(text),
              "{StringEntry:dist_dir=out Comment StringArray:copy_files=[assets,images] "
              "Section:user_config={StringEntry:site_name=Notes StringEntry:year=24} "
              "SectionArray:items=[{StringEntry:title=First},{StringEntry:title=Second}] "
              "FloatEntry:ratio=0.500000 IntegerEntry:count=12 BooleanEntry:hidden=false}");
}

TEST(Parser, BuildsTrees)
{
    struct Case {
        std::string_view name, input, tree;
    };
    // The end of the text closes a section body, or an array that stops after a comma. A marker
    // opens a section where a value is expected and closes one where a statement is expected: in
    // the nested row the third | ends b, so d lands in a, and the fourth ends a.
    Case const cases[] = {
        {"empty key", "\"\" >~< 1", "{IntegerEntry:=1}"},
        {"duplicate keys kept", "\"a\" >~< 1 \"a\" >~< 2", "{IntegerEntry:a=1 IntegerEntry:a=2}"},
        {"largest integer", "\"n\" >~< 18446744073709551615", "{IntegerEntry:n=18446744073709551615}"},
        {"float without fraction digits", "\"f\" >~< 7.", "{FloatEntry:f=7.000000}"},
        {"boolean array", "\"b\" >~< [true, false]", "{BooleanArray:b=[true,false]}"},
        {"float array", "\"f\" >~< [0.5, 2.]", "{FloatArray:f=[0.500000,2.000000]}"},
        {"trailing comma", "\"i\" >~< [1, 2,]", "{IntegerArray:i=[1,2]}"},
        {"array cut after a comma", "\"i\" >~< [1,", "{IntegerArray:i=[1]}"},
        {"section left open", "\"s\" >~< | \"a\" >~< \"x\"", "{Section:s={StringEntry:a=x}}"},
        {"empty section", "\"s\" >~< | |", "{Section:s={}}"},
        {"comments in a section", "\"s\" >~< | # c\n \"a\" >~< 1 |", "{Section:s={Comment IntegerEntry:a=1}}"},
        {"nested sections", "\"a\" >~< | \"b\" >~< | \"c\" >~< true | \"d\" >~< 1 |",
         "{Section:a={Section:b={BooleanEntry:c=true} IntegerEntry:d=1}}"},
        {"section array with empty body", "\"s\" >~< [ | | ]", "{SectionArray:s=[{}]}"},
        {"section array cut in a body", "\"s\" >~< [ | \"a\" >~< 1", "{SectionArray:s=[{IntegerEntry:a=1}]}"},
        {"section array cut after a comma", "\"s\" >~< [ | |,", "{SectionArray:s=[{}]}"},
        {"section array in section array", "\"s\" >~< [ | \"t\" >~< [ | \"a\" >~< 1 | ] | ]",
         "{SectionArray:s=[{SectionArray:t=[{IntegerEntry:a=1}]}]}"},
        {"statement after section array", "\"s\" >~< [ | | , | | ] \"x\" >~< 1",
         "{SectionArray:s=[{},{}] IntegerEntry:x=1}"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_text(c.input), c.tree);
    }
}

TEST(Parser, ConvertsFloatsToTheNearestDouble)
{
    // 1 followed by 400 zeros is far above the largest double, about 1.8e308, and gives infinity,
    // not an error. The tiny value, 1e-401, lies below the smallest subnormal, about 4.9e-324, and
    // gives 0. The point matters: without it the lexer would produce an integer, which would be
    // too large.
    auto infinite = parse_text(join({"\"f\" >~< 1", std::string(400, '0'), "."}));
    ASSERT_TRUE(infinite.has_value());
    EXPECT_EQ((*infinite)[0].get<rux::FloatEntry>()->value, std::numeric_limits<double>::infinity());
    auto tiny = parse_text(join({"\"f\" >~< 0.", std::string(400, '0'), "1"}));
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ((*tiny)[0].get<rux::FloatEntry>()->value, 0.0);
    auto third = parse_text("\"f\" >~< 0.1");
    EXPECT_EQ((*third)[0].get<rux::FloatEntry>()->value, 0.1);
}

TEST(Parser, RejectsBadStatementsWithExactMessage)
{
    struct Case {
        std::string_view name, input, message;
    };
    // The first element fixes the kind of an array, so a comment there is an unexpected token,
    // while a comment later on is reported as a missing Integer. 18446744073709551616 is 2 to the
    // power 64, one more than the largest value BuildsTrees accepts. In the row of four markers
    // the first two form an empty section, so the third stands where a comma is due.
    Case const cases[] = {
        {"stray marker", "|", "Expected a string and then an assignment smybol."},
        {"stray bracket", "]", "Expected a string and then an assignment smybol."},
        {"key without assignment", "\"a\" \"b\"", "Expected a string and then an assignment smybol."},
        {"key alone", "\"a\"", "Unexpected end of token stream:"},
        {"key and assignment alone", "\"a\" >~<", "Unexpected end of token stream:"},
        {"comment as value", "\"a\" >~< # c", "Unexpected value token."},
        {"comma as value", "\"a\" >~< ,", "Unexpected value token."},
        {"empty array", "\"a\" >~< []", "Unexpected token."},
        {"nested array", "\"a\" >~< [[1]]", "Unexpected token."},
        {"comment in an array", "\"a\" >~< [ # c\n 1 ]", "Unexpected token."},
        {"array cut after the bracket", "\"a\" >~< [", "Unexpected end of token stream:"},
        {"comment as a later element", "\"a\" >~< [1, # c\n 2]", "Expected token of type \"Integer\"!"},
        {"mixed array", "\"a\" >~< [1, \"x\"]", "Expected token of type \"Integer\"!"},
        {"missing comma", "\"a\" >~< [1 2]", "Expected token of type \"Comma\"!"},
        {"array cut after an element", "\"a\" >~< [1", "Unexpected end of token stream:"},
        {"integer too large", "\"a\" >~< 18446744073709551616", "number too large to fit in target type"},
        {"integer too large in an array", "\"a\" >~< [99999999999999999999]", "number too large to fit in target type"},
        {"sections without comma", "\"a\" >~< [ | | | | ]", "Expected token of type \"Comma\"!"},
        {"section array element not a section", "\"a\" >~< [ | |, 1 ]", "Expected token of type \"SectionMarker\"!"},
        {"section array ends at a marker", "\"a\" >~< [ | |", "Unexpected end of token stream:"},
        {"bad statement in a section", "\"s\" >~< | , |", "Expected a string and then an assignment smybol."},
        {"bad statement deep down", "\"s\" >~< | \"t\" >~< [ | \"u\" >~< [] | ] |", "Unexpected token."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto nodes = parse_text(c.input);
        ASSERT_FALSE(nodes.has_value());
        EXPECT_EQ(nodes.error().message, c.message);
    }
}

TEST(Parser, ConvertsHandMadeTokens)
{
    struct Case {
        std::string_view name;
        rux::TokenType kind;
        std::string text, message;
    };
    // These tokens skip the lexer, which already stops a text like 12ab, and so reach the parser's
    // own conversion checks. The exponent form 1e5 is refused too, although many number parsers
    // take it.
    Case const cases[] = {
        {"unknown boolean", rux::TokenType::Boolean, "yes", "Received an unknown boolean string."},
        {"integer with a letter", rux::TokenType::Integer, "1x", "invalid digit found in string"},
        {"empty integer", rux::TokenType::Integer, "", "cannot parse integer from empty string"},
        {"float with an exponent", rux::TokenType::FloatingPoint, "1e5", "invalid float literal"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rux::Token> tokens{
            {rux::TokenType::UserString, "k", {}, {}},
            {rux::TokenType::Assign, std::nullopt, {}, {}},
            {c.kind, c.text, {}, {}},
        };
        auto stream = rux::TokenStream::create(std::move(tokens));
        auto node = rux::parse_statement(*stream);
        ASSERT_FALSE(node.has_value());
        EXPECT_EQ(node.error().message, c.message);
    }
}

TEST(Parser, StatementLeavesCursorAfterIt)
{
    auto stream = rux::TokenStream::create(*rux::lex("\"s\" >~< [ | \"a\" >~< 1 | ] \"b\" >~< 2"));
    auto node = rux::parse_statement(*stream);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->kind(), NodeKind::SectionArray);
    // The first statement has nine tokens: key, assignment, bracket, marker, key, assignment,
    // integer, marker, bracket. The cursor therefore stands on index 9, the key of the second
    // statement, and the next call goes on from there.
    EXPECT_EQ(stream->cursor(), 9u);
    EXPECT_EQ(rux::parse_statement(*stream)->key(), "b");
    EXPECT_TRUE(stream->at_end());
}

// Random documents from the grammar, with the odd piece dropped or swapped for another, so
// that most of them get far into the parser before they fail, if they fail.
class DocumentMaker {
public:
    // One seed gives one sequence of documents with a given standard library;
    // std::uniform_int_distribution may map the engine's numbers differently in another. Adding or
    // removing a pick call changes the documents that follow.
    explicit DocumentMaker(unsigned seed) : m_random(seed) {}

    std::string document()
    {
        m_text.clear();
        for (int n = pick(4); n >= 0; --n)
            statement(3);
        return m_text;
    }

private:
    // Gives a value from 0 to below - 1. below must be at least 1, or the distribution's bounds
    // would be the wrong way round.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }

    void emit(std::string_view piece)
    {
        static std::string_view const any[] = {
            "\"k\" ", ">~< ",   "| ",  "[ ",   "] ", ", ", "1 ", "2.5 ", "true ", "# c\n", "18446744073709551616 ",
            "-",      "\"open", "7. ", "\"\" "};
        // Of 60 rolls, one drops the piece and one swaps it for a random entry of any, which may
        // be the same text; the others append it as it is. Swapped-in entries such as the minus
        // sign or the unclosed string can make the lexer fail, and the 20-digit integer the
        // conversion.
        int const roll = pick(60);
        if (roll == 0)
            return;
        m_text += roll == 1 ? any[pick(std::size(any))] : piece;
    }

    void statement(int depth)
    {
        if (pick(8) == 0) {
            emit("# note\n");
            return;
        }
        emit(pick(5) == 0 ? "\"\" " : "\"k\" ");
        emit(">~< ");
        static std::string_view const scalars[] = {"\"v\" ", "12 ", "0.5 ", "false "};
        // At depth 0 just the two forms without nested statements are left, which ends the
        // recursion. Starting from 3, sections nest at most three deep.
        int const form = pick(depth > 0 ? 4 : 2);
        if (form == 0) {
            emit(scalars[pick(4)]);
        } else if (form == 1) {
            // Drawn once before the loop, so the elements share one kind and the array stays valid
            // unless emit changes a piece.
            std::string_view const element = scalars[pick(4)];
            emit("[ ");
            for (int n = pick(3); n >= 0; --n) {
                emit(element);
                emit(", ");
            }
            emit("] ");
        } else if (form == 2) {
            emit("| ");
            for (int n = pick(3); n > 0; --n)
                statement(depth - 1);
            emit("| ");
        } else {
            emit("[ ");
            // One to three sections with up to two statements in each. A comma follows the last
            // section as well, so the trailing comma is exercised too.
            for (int n = pick(3); n >= 0; --n) {
                emit("| ");
                for (int k = pick(3); k > 0; --k)
                    statement(depth - 1);
                emit("| ");
                emit(", ");
            }
            emit("] ");
        }
    }

    std::mt19937 m_random;
    std::string m_text;
};

// Parsing from text walks the lexer's spans, the public route owned tokens; on any input the two
// must agree, message for message and node for node.
TEST(Parser, CompactPathAgreesWithTokenStream)
{
    DocumentMaker maker(20261223);
    for (int round = 0; round < 20000; ++round) {
        std::string const text = maker.document();
        SCOPED_TRACE(text);
        auto compact = rux::detail::parse_text(text);
        std::string public_tree = render_text(text);
        if (!compact) {
            // If the public route succeeded instead, its text starts with a brace, so this
            // comparison fails as well.
            EXPECT_EQ("error: " + compact.error().message, public_tree);
            // Every failure of a non-empty text has a place, inside the text or at its end.
            support::TextPosition const place = compact.error().position;
            // The place just after the last character. A failure on an earlier line passes
            // whatever its column; on the last line its column may equal this one, as when the
            // tokens run out. Empty text is exempt from having a place, and can occur because emit
            // may drop pieces.
            support::TextPosition const end = support::position_at(text, text.size());
            EXPECT_TRUE(text.empty() || place.known());
            EXPECT_TRUE(place.line < end.line || (place.line == end.line && place.column <= end.column));
        } else {
            std::string compact_tree;
            render_body(*compact, compact_tree);
            EXPECT_EQ(compact_tree, public_tree);
        }
    }
}

}  // namespace
