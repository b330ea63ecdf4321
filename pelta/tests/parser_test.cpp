/*
 * Tests the way from markup text through tokenize and parse_statements to a tree of statements.
 * Overloads of describe turn a tree into one line by calling each other down the levels, so an
 * expected tree is written as a string. That printing recurses, so the tests with very deep trees
 * do not print them whole. Failures are compared by exact message, and a last test goes through
 * compile_markup to check where an unclosed span is reported and which marker is given as its
 * cause.
 */
#include "pelta/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pelta/html.h"
#include "pelta/lexer.h"

namespace {

// Declared ahead because the overload for one element calls this one for its children, and this
// one calls that in turn.
std::string describe(std::vector<pelta::InlineElement> const& elements);

std::string quoted(std::string const& text) { return "\"" + text + "\""; }

std::string describe(pelta::InlineElement const& element)
{
    // node is a const reference, so its type is decayed before it is compared with the
    // alternatives. if constexpr drops the branches that do not match, which lets each one use
    // members that the other types lack.
    return std::visit(
        [](auto const& node) -> std::string {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, pelta::Text>)
                return "Text " + quoted(node.text);
            else if constexpr (std::is_same_v<T, pelta::Code>)
                return "Code " + quoted(node.text);
            else if constexpr (std::is_same_v<T, pelta::Image>)
                return "Image " + quoted(node.alt) + " " + quoted(node.url);
            else if constexpr (std::is_same_v<T, pelta::Link>)
                return "Link " + quoted(node.alt) + " " + quoted(node.text) + " " + quoted(node.url);
            else if constexpr (std::is_same_v<T, pelta::ListItem>)
                return "ListItem [" + describe(node.children) + "]";
            else if constexpr (std::is_same_v<T, pelta::Bold>)
                return "Bold [" + describe(node.children) + "]";
            else
                return "Italic [" + describe(node.children) + "]";
        },
        element.node);
}

std::string describe(std::vector<pelta::InlineElement> const& elements)
{
    std::string out;
    for (auto const& element : elements)
        out += (out.empty() ? "" : ", ") + describe(element);
    return out;
}

// Statements separated by "; ", in a notation close to the one the docs use.
std::string describe(std::vector<pelta::Statement> const& statements)
{
    std::string out;
    for (auto const& statement : statements) {
        if (!out.empty())
            out += "; ";
        // Same pattern as for inline elements: a comment prints no content, and the final else
        // serves headings, the one kind printed with a level.
        out += std::visit(
            [](auto const& node) -> std::string {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, pelta::Comment>)
                    return "Comment";
                else if constexpr (std::is_same_v<T, pelta::Paragraph>)
                    return "Paragraph [" + describe(node.elements) + "]";
                else if constexpr (std::is_same_v<T, pelta::List>)
                    return "List [" + describe(node.items) + "]";
                else if constexpr (std::is_same_v<T, pelta::Quote>) {
                    std::string lines;
                    for (auto const& paragraph : node.paragraphs)
                        lines += (lines.empty() ? "" : ", ") + ("Paragraph [" + describe(paragraph.elements) + "]");
                    return "Quote [" + lines + "]";
                } else if constexpr (std::is_same_v<T, pelta::CodeBlock>)
                    return "CodeBlock " + quoted(node.language) + " " + quoted(node.text);
                else
                    return "Heading " + std::to_string(node.level) + " [" + describe(node.elements) + "]";
            },
            statement.node);
    }
    return out;
}

// Runs both stages and passes a lexer failure on unchanged. The token list ends with this
// function, so the returned tree must hold its own text.
pelta::Result<std::vector<pelta::Statement>> parse(std::string_view text)
{
    auto tokens = pelta::tokenize(text);
    if (!tokens)
        return std::unexpected(tokens.error());
    return pelta::parse_statements(*tokens);
}

TEST(Parser, BuildsStatements)
{
    struct Case {
        std::string_view name, input, tree;
    };
    // Nested items give the less obvious trees. In "_~x_" the item inside the bold span takes the
    // rest of the line, so the second "_" opens a new bold within the item instead of closing the
    // outer one. In "a_~x\n~y\n_z" each item takes its line break with it, so the outer span
    // survives two line ends and closes at the last "_".
    Case const cases[] = {
        {"one paragraph per line", "Hello\nWorld", "Paragraph [Text \"Hello\"]; Paragraph [Text \"World\"]"},
        {"blank lines vanish", "Hello\n\n\nWorld", "Paragraph [Text \"Hello\"]; Paragraph [Text \"World\"]"},
        {"only line breaks", "\n\r\n", ""},
        {"unclosed bold ends with the input", "Hello _world", "Paragraph [Text \"Hello \", Bold [Text \"world\"]]"},
        {"empty bold", "__", "Paragraph [Bold []]"},
        {"spans of two kinds nest", "_a *b* c_", "Paragraph [Bold [Text \"a \", Italic [Text \"b\"], Text \" c\"]]"},
        {"a marker closes its own kind", "_a _b_ c_", "Paragraph [Bold [Text \"a \"], Text \"b\", Bold [Text \" c\"]]"},
        {"code, link and image inside spans", "*<c>_>($[a][u])<_>(%[a][t][u])<*",
         "Paragraph [Italic [Code \"c\", Bold [Image \"a\" \"u\"], Link \"a\" \"t\" \"u\"]]"},
        {"deep heading", "<3<3<3<3<3<3<3 Deep", "Heading 7 [Text \" Deep\"]"},
        {"bare heading", "<3", "Heading 1 []"},
        {"heading ends at its line", "<3 A\nb", "Heading 1 [Text \" A\"]; Paragraph [Text \"b\"]"},
        {"comment after paragraph text", "Text # note", "Paragraph [Text \"Text \"]; Comment"},
        {"lists split by a blank line", "~one\n~two\n\n~three",
         "List [ListItem [Text \"one\"], ListItem [Text \"two\"]]; List [ListItem [Text \"three\"]]"},
        {"bare tilde", "~", "List [ListItem []]"},
        {"tilde ends a paragraph", "a_b_~c", "Paragraph [Text \"a\", Bold [Text \"b\"]]; List [ListItem [Text \"c\"]]"},
        {"heading marker ends a paragraph", "a<3b", "Paragraph [Text \"a\"]; Heading 1 [Text \"b\"]"},
        {"nested list item takes the line", "_~x_", "Paragraph [Bold [ListItem [Text \"x\", Bold []]]]"},
        {"nested item in a list item", "~a~b", "List [ListItem [Text \"a~b\"]]"},
        {"nested item after a marker", "~_~b\nc_", "List [ListItem [Bold [ListItem [Text \"b\"], Text \"c\"]]]"},
        {"nested item in a heading spans lines", "<3~a\nb", "Heading 1 [ListItem [Text \"a\"], Text \"b\"]"},
        {"span goes on after a nested item's line", "a_~x\n~y\n_z",
         "Paragraph [Text \"a\", Bold [ListItem [Text \"x\"], ListItem [Text \"y\"]], Text \"z\"]"},
        {"paragraph, comment, list", "Text\n# c\n~item",
         "Paragraph [Text \"Text\"]; Comment; List [ListItem [Text \"item\"]]"},
        {"crlf lines", "a\r\n<3 b\r\n~c\r\n",
         "Paragraph [Text \"a\"]; Heading 1 [Text \" b\"]; List [ListItem [Text \"c\"]]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto statements = parse(c.input);
        ASSERT_TRUE(statements.has_value()) << statements.error().message;
        EXPECT_EQ(describe(*statements), c.tree);
    }
}

TEST(Parser, RejectsWithExactMessage)
{
    struct Case {
        std::string_view name, input, message;
    };
    // The cases with ">" differ by how many tokens follow it. In "a > b" one token follows and the
    // look-ahead runs off the end; in "a > b\nc" the text and the line break are both there, so
    // the parser can tell that no link or image starts. In ")<3" the lexer has already joined "<3"
    // into a heading marker, so the OpenAngle that must close the image is not found.
    Case const cases[] = {
        {"line break inside a span", "_a\nb_", "Expected an inline element."},
        {"image marker in text", "Price: $5", "Expected an inline element."},
        {"brackets in text", "(note)", "Expected an inline element."},
        {"stray percent", "a %", "Expected an inline element."},
        {"stray open square", "[", "Expected an inline element."},
        {"stray close square", "a]", "Expected an inline element."},
        {"stray close bracket", ")", "Expected an inline element."},
        {"comment in a heading", "<3 Title # note", "Expected an inline element."},
        {"comment in a list item", "~item # note", "Expected an inline element."},
        {"heading marker in a span", "_<3", "Expected an inline element."},
        {"heading marker on the line after a nested item", "_~a\n<3", "Expected an inline element."},
        {"comment on the line after a nested item", "<3~a\n# c", "Expected an inline element."},
        {"angle not a linked item", "a > b\nc", "Expected a linked item."},
        {"look-ahead past the end", "a > b", "Unexpected end of token stream."},
        {"angle last", "a >", "Unexpected end of token stream."},
        {"bracket without a marker", ">(x", "Expected a linked item."},
        {"code left open", "<code", "Unexpected end of token stream."},
        {"angle at the end", "a <", "Unexpected end of token stream."},
        {"code holding a span marker", "<a_b>", "Expected a token of type \"CloseAngle\"!"},
        {"empty code", "<>", "Expected a token of type \"UserString\"!"},
        {"empty alt", ">($[][x])<", "Expected a token of type \"UserString\"!"},
        {"special in a url", ">($[a][x_y])<", "Expected a token of type \"CloseSquare\"!"},
        {"image with a third value", ">($[a][b][c])<", "Expected a token of type \"CloseBracket\"!"},
        {"link with two values", ">(%[a][b])<", "Expected a token of type \"OpenSquare\"!"},
        {"closing angle read as heading", ">($[a][b])<3", "Expected a token of type \"OpenAngle\"!"},
        {"image cut short", ">($[a]", "Unexpected end of token stream."},
        {"link without closing angle", ">(%[a][b][c])", "Unexpected end of token stream."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto statements = parse(c.input);
        // On an unexpected success the tree is printed; describe runs only then, so an error
        // result is not dereferenced.
        ASSERT_FALSE(statements.has_value()) << describe(*statements);
        EXPECT_EQ(statements.error().message, c.message);
    }
}

TEST(Parser, RejectsEmptyTokenList)
{
    // Calls the parser directly, since tokenize fails on empty text and so the parse helper cannot
    // reach this check.
    auto statements = pelta::parse_statements({});
    ASSERT_FALSE(statements.has_value());
    EXPECT_EQ(statements.error().message, "Token stream cannot be empty.");
}

TEST(Parser, TextlessHandMadeTokenReadsAsEmptyText)
{
    using K = pelta::MarkupTokenKind;
    // The absent texts must read as empty in both places that take one: the first token becomes
    // plain text and the other three a code span.
    auto statements = pelta::parse_statements({{K::UserString, std::nullopt},
                                               {K::OpenAngle, std::nullopt},
                                               {K::UserString, std::nullopt},
                                               {K::CloseAngle, std::nullopt}});
    ASSERT_TRUE(statements.has_value());
    EXPECT_EQ(describe(*statements), "Paragraph [Text \"\", Code \"\"]");
}

// "_*_*..." nests each marker inside the one before it.
std::string alternating_markers(std::size_t count)
{
    // A repeated marker would close the span, as "__" is one empty bold, so the two kinds
    // alternate. A count of 4 gives "_*_*".
    std::string text;
    text.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i)
        text += (i % 2 == 0) ? '_' : '*';
    return text;
}

TEST(Parser, NestsSpansAThousandDeep)
{
    auto statements = parse(alternating_markers(1000) + "x");
    ASSERT_TRUE(statements.has_value());
    ASSERT_EQ(statements->size(), 1u);
    // Follows the tree down by pointer, which stays valid while statements is alive and unchanged.
    // std::get throws if a level holds the other kind, which fails the test.
    auto const* elements = &std::get<pelta::Paragraph>(statements->front().node).elements;
    for (std::size_t depth = 0; depth < 1000; ++depth) {
        ASSERT_EQ(elements->size(), 1u) << depth;
        auto const& node = elements->front().node;
        // The text begins with "_", so even depths are bold and odd ones italic; depth 999 is the
        // last italic, whose children hold the "x".
        if (depth % 2 == 0)
            elements = &std::get<pelta::Bold>(node).children;
        else
            elements = &std::get<pelta::Italic>(node).children;
    }
    EXPECT_EQ(describe(*elements), "Text \"x\"");
}

TEST(Parser, SurvivesAMillionNestedSpans)
{
    auto statements = parse(alternating_markers(1'000'000));
    ASSERT_TRUE(statements.has_value());
    // Only the top level is counted, since describing the tree would recurse a million levels
    // deep.
    EXPECT_EQ(statements->size(), 1u);
    // Destroying the tree at the end of the test must not overflow the stack either.
}

TEST(Parser, DestroysDeepHandBuiltTrees)
{
    // There is no expectation to check: the test passes if root can be destroyed at the end of the
    // scope without exhausting the stack.
    pelta::InlineElement root = pelta::Bold{};
    auto* children = &std::get<pelta::Bold>(root.node).children;
    // Each round adds a list item and a text beside it, so the destructor meets siblings as well
    // as depth. The pointer moves on only after both are added, because the second emplace_back
    // may move the first element to new storage.
    for (int depth = 0; depth < 500'000; ++depth) {
        children->emplace_back(pelta::ListItem{});
        children->emplace_back(pelta::Text{"t"});
        children = &std::get<pelta::ListItem>(children->front().node).children;
    }
}

}  // namespace

namespace {

// A span still open where its line ends fails at the line's end; its cause is the marker that
// opened it, the innermost open span's when spans nest.
TEST(Parser, PlacesAnOpenSpanAtItsMarker)
{
    struct Case {
        std::string_view name, input;
        support::TextPosition position, cause;
    };
    // Positions are line and column, both counted from 1. In "see my_notes.txt\n" the "_" is the
    // 7th character and the line break the 17th. In "*a _b\nc" both spans are open, and the cause
    // is the inner marker at column 4, not the one at 1.
    Case const cases[] = {
        {"bold", "see my_notes.txt\n", {1, 17}, {1, 7}},
        {"italic inside closed bold", "_a_ *b\n", {1, 7}, {1, 5}},
        {"bold inside italic", "*a _b\nc", {1, 6}, {1, 4}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto html = pelta::compile_markup(c.input);
        ASSERT_FALSE(html.has_value());
        EXPECT_EQ(html.error().position, c.position);
        EXPECT_EQ(html.error().cause, c.cause);
    }
}

}  // namespace
