/*
 * Compares two ways of turning markup into HTML: compile_markup, which writes it directly, and the
 * chain of tokenize, parse_statements and render_html, which goes through tokens and a tree.
 * Tables of bodies fix the expected HTML, messages and positions, while other tests only require
 * that both routes agree, on chosen bodies and on random ones. The staged helper runs the chain
 * and serves as the reference. The last tests nest spans deeply, to show that depth changes
 * neither the result nor the ability to finish.
 */
#include "pelta/html.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "pelta/lexer.h"
#include "pelta/parser.h"

namespace {

// The three stages one after another, as compile_markup must behave.
pelta::Result<std::string> staged(std::string_view body)
{
    auto tokens = pelta::tokenize(body);
    // A failing stage ends the chain and its error goes back unchanged, so its message can be
    // compared with the one from compile_markup.
    if (!tokens)
        return std::unexpected(tokens.error());
    auto statements = pelta::parse_statements(*tokens);
    if (!statements)
        return std::unexpected(statements.error());
    return pelta::render_html(*statements);
}

// Holds a heading, a paragraph, a list, a comment and an image. The two "~" lines follow each
// other and so share one list. The last line starts with ">" but is no quote, because "(" follows
// instead of a space or the end of the line.
std::string_view const worked_example = "<3 Welcome\n"
                                        "Hello _world_ and *friends*.\n"
                                        "~ first <code>\n"
                                        "~ second >(%[home][Home page][/index])<\n"
                                        "# a note\n"
                                        ">($[logo][/logo.png])<\n";

TEST(Html, RendersBodies)
{
    struct Case {
        std::string_view name, body, html;
    };
    // Heading levels are not capped: eleven "<3" markers give h11. In "_~x_" the second "_" meets
    // the list item on top of the stack, not the bold span below it, so it opens a new span. The
    // end of the input then closes the inner span, the item and the outer span, which explains the
    // empty strong element.
    Case const cases[] = {
        {"worked example", worked_example,
         "<h1> Welcome</h1>"
         "<p>Hello <strong>world</strong> and <i>friends</i>.</p>"
         "<ul><li> first <code>code</code></li><li> second <a alt=\"home\" href=\"/index\">Home page</a></li></ul>"
         "<p><img alt=\"logo\" src=\"/logo.png\"/></p>"},
        {"one line", "Hello", "<p>Hello</p>"},
        {"two lines", "Hello\nWorld", "<p>Hello</p><p>World</p>"},
        {"bare heading", "<3", "<h1></h1>"},
        {"deep heading", "<3<3<3<3<3<3<3<3<3<3<3 x", "<h11> x</h11>"},
        {"empty bold", "__", "<p><strong></strong></p>"},
        {"nothing is escaped", "A & B \"q\" 'r'", "<p>A & B \"q\" 'r'</p>"},
        {"quote in an attribute", ">($[a\"b][u])<", "<p><img alt=\"a\"b\" src=\"u\"/></p>"},
        {"only a comment", "# hidden", ""},
        {"nested list item", "_~x_", "<p><strong><li>x<strong></strong></li></strong></p>"},
        {"unicode text", "café ✓\n", "<p>café ✓</p>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto html = pelta::compile_markup(c.body);
        ASSERT_TRUE(html.has_value()) << html.error().message;
        EXPECT_EQ(*html, c.html);
    }
}

// Block quotes, code blocks and [text](address) links. Each body failed before these forms had
// a meaning; old is the message it failed with, kept here as the proof.
TEST(Html, RendersBlocksThatFailedBefore)
{
    struct Case {
        std::string_view name, body, html, old;
    };
    // A code block always ends its last line: "x" without a closing fence still gets "\n", while a
    // fence that opens at the end of the input has no line to finish and stays empty. ">>>x" is
    // content, since only blanks may follow a closing fence. In the CRLF case the comment token
    // carries its own "\r", which has to be dropped. Quote lines without text add no paragraph.
    Case const cases[] = {
        {"quote", "> quoted", "<blockquote><p>quoted</p></blockquote>", "Unexpected end of token stream."},
        {"quote lines, then a paragraph", "> one\n> two _b_\n\nafter",
         "<blockquote><p>one</p><p>two <strong>b</strong></p></blockquote><p>after</p>", "Expected a linked item."},
        {"empty quote lines", "> a\n>\n> \n> b\n", "<blockquote><p>a</p><p>b</p></blockquote>",
         "Expected a linked item."},
        {"bare quote mark", ">", "<blockquote></blockquote>", "Unexpected end of token stream."},
        {"links in a quote", "> see [docs](/d) >(%[a][b][/c])<",
         "<blockquote><p>see <a href=\"/d\">docs</a> <a alt=\"a\" href=\"/c\">b</a></p></blockquote>",
         "Expected a linked item."},
        {"code block, escaped", "<<<\na < b & c\n>>>", "<pre><code>a &lt; b &amp; c\n</code></pre>",
         "Expected a token of type \"UserString\"!"},
        {"code block with a language", "<<< c++\nint *p; // #x_y\n\n  (z) [a](b) <3\n>>>\ntext",
         "<pre><code class=\"language-c++\">int *p; // #x_y\n\n  (z) [a](b) &lt;3\n</code></pre><p>text</p>",
         "Expected a token of type \"UserString\"!"},
        {"unclosed code block", "<<<\nx", "<pre><code>x\n</code></pre>", "Expected a token of type \"UserString\"!"},
        {"code block, CRLF", "<<<\r\na\r\n# c\r\n>>>  \r\nz", "<pre><code>a\n# c\n</code></pre><p>z</p>",
         "Expected a token of type \"UserString\"!"},
        {"empty code blocks", "<<<\n>>>\n<<<", "<pre><code></code></pre><pre><code></code></pre>",
         "Expected a token of type \"UserString\"!"},
        {"quote marks in a code block", "<<<\n> x\n>>>x\n>>>", "<pre><code>&gt; x\n&gt;&gt;&gt;x\n</code></pre>",
         "Expected a token of type \"UserString\"!"},
        {"markdown link", "[the docs](https://example.org/a)", "<p><a href=\"https://example.org/a\">the docs</a></p>",
         "Expected an inline element."},
        {"markdown links in spans and items", "See _[docs](/d)_\n~ [b](/c)",
         "<p>See <strong><a href=\"/d\">docs</a></strong></p><ul><li> <a href=\"/c\">b</a></li></ul>",
         "Expected an inline element."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto html = pelta::compile_markup(c.body);
        ASSERT_TRUE(html.has_value()) << html.error().message;
        EXPECT_EQ(*html, c.html);
        // The chain is held to the same literal HTML, so an error that both routes share would
        // still show up here.
        auto slow = staged(c.body);
        ASSERT_TRUE(slow.has_value()) << slow.error().message;
        EXPECT_EQ(*slow, c.html);
    }
}

// Near misses keep the error they always had.
TEST(Html, NearMissesOfTheBlocksFailAsBefore)
{
    struct Case {
        std::string_view body, message;
    };
    // Each body misses a block form by one detail. ">x" lacks the space, "x y" and "\"q\"" are no
    // language names, and "a <<<" does not start its line. A link needs exactly one string in each
    // pair of brackets with nothing between the pairs, so the "_" in "b_c" breaks it by splitting
    // the address into three tokens. What remains is read as inline elements, and those give the
    // messages.
    Case const cases[] = {
        {">x", "Unexpected end of token stream."},
        {">a\n> b", "Expected a linked item."},
        {"<<<x y\nz\n>>>", "Expected a token of type \"UserString\"!"},
        {"<<<\"q\"\n>>>", "Expected a token of type \"UserString\"!"},
        {"a <<<\n>>>", "Expected a token of type \"UserString\"!"},
        {"[a]", "Expected an inline element."},
        {"[a](b", "Expected an inline element."},
        {"[a] (b)", "Expected an inline element."},
        {"[_a](b)", "Expected an inline element."},
        {"[a](b_c)", "Expected an inline element."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        auto html = pelta::compile_markup(c.body);
        ASSERT_FALSE(html.has_value()) << *html;
        EXPECT_EQ(html.error().message, c.message);
    }
}

TEST(Html, RejectsEmptyStatementList)
{
    // No statements at all is an error, unlike a list holding just a comment, which renders as an
    // empty string.
    auto html = pelta::render_html({});
    ASSERT_FALSE(html.has_value());
    EXPECT_EQ(html.error().message, "Statement vector cannot be empty.");
}

TEST(Html, RendersHandBuiltTree)
{
    // Builds the tree without the tokenizer or parser, so render_html is tested alone. It includes
    // an item with no children, which must still give its li tags, and a comment, which must add
    // nothing.
    std::vector<pelta::Statement> statements;
    statements.push_back({pelta::Heading{{pelta::Italic{{pelta::Code{"c"}}}}, 10}});
    statements.push_back({pelta::List{{pelta::ListItem{{pelta::Link{"a", "t", "u"}}}, pelta::ListItem{}}}});
    statements.push_back({pelta::Comment{}});
    auto html = pelta::render_html(statements);
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(*html, "<h10><i><code>c</code></i></h10><ul><li><a alt=\"a\" href=\"u\">t</a></li><li></li></ul>");
}

// compile_markup takes a shorter road; its results and messages must match the stages exactly.
TEST(Html, CompileMatchesTheStages)
{
    // Some bodies differ only in where the input stops. "a > b" has one token after the ">" and
    // runs out, while "a > b\nc" has enough to look at and fails as no linked item. "Hello _world"
    // is closed by the end of the input, but "_a\nb_" fails because a line ends inside the span.
    std::string_view const bodies[] = {
        worked_example,
        "",
        "\n\r\n",
        "\r",
        "# only\n# comments",
        "Hello _world",
        "_a *b* c_ <x> >($[i][u])< >(%[a][t][u])<",
        "_~x_\n~a\n~b\n\n~c",
        "<3<3 t\r\n<3\n",
        "_a\nb_",
        "Price: $5",
        "a > b\nc",
        "a > b",
        "<a_b>",
        ">($[][x])<",
        "<3 Title # note",
        "~item\n# c\ntext",
        "a\x80\xE2<b>\xC3",
    };
    for (std::string_view body : bodies) {
        SCOPED_TRACE(body);
        auto fast = pelta::compile_markup(body);
        auto slow = staged(body);
        // This has to stop the test on a mismatch: the lines below read the value or the error of
        // both results, and reading the one that is not there is undefined.
        ASSERT_EQ(fast.has_value(), slow.has_value());
        if (fast)
            EXPECT_EQ(*fast, *slow);
        else
            EXPECT_EQ(fast.error().message, slow.error().message);
    }
}

// Short random bodies over the characters that matter, so most fail somewhere in the parser.
void expect_compile_matches_stages(std::vector<std::string_view> const& pieces)
{
    // The seed is fixed, so each run tries the same bodies and a failure can be repeated from the
    // trace.
    std::minstd_rand random(20261223);
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        // Gives 0 to 11 pieces, so the empty body is tried too.
        std::size_t const length = random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            body += pieces[random() % pieces.size()];
        SCOPED_TRACE(body);
        auto fast = pelta::compile_markup(body);
        auto slow = staged(body);
        // A failed assertion returns from this helper only. The first mismatch ends the rounds for
        // this set of pieces, and the calling test still goes on to its next set.
        ASSERT_EQ(fast.has_value(), slow.has_value());
        if (fast)
            ASSERT_EQ(*fast, *slow);
        else
            ASSERT_EQ(fast.error().message, slow.error().message);
    }
}

TEST(Html, CompileMatchesTheStagesOnRandomBodies)
{
    // Single characters let markers such as "<3" form or break apart by chance. Blocks would be
    // rare this way: three given picks in a row are all "<" once in 5832 (18 cubed), which is why
    // the second set has whole fences and quote marks as pieces.
    expect_compile_matches_stages(
        {"\n", "\r", "#", "$", "%", "(", ")", "*", "<", ">", "[", "]", "_", "~", "3", "a", " ", "é"});
    // The pieces the blocks are made of.
    expect_compile_matches_stages({"\n", "\r\n", "#", "> ", ">", "<<<", ">>>", "<<< c", " ", "[t](u)", "[", "](", ")",
                                   "_", "*", "a", "&", "<3", "~"});
}

TEST(Html, PassesStageFailuresThrough)
{
    struct Case {
        std::string_view name, body, message;
    };
    // The failures arise at different points. An empty body is refused before the parser could
    // report its own empty token stream. Line breaks alone do give tokens, but no statements, and
    // in the chain it is render_html that objects.
    Case const cases[] = {
        {"empty body", "", "The supplied string cannot be empty."},
        {"only line breaks", "\n\r\n", "Statement vector cannot be empty."},
        {"parser failure", "a $", "Expected an inline element."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto html = pelta::compile_markup(c.body);
        ASSERT_FALSE(html.has_value());
        EXPECT_EQ(html.error().message, c.message);
    }
}

// A failure points at the token the parser stopped on, or at the end of the body when it ran out.
TEST(Html, FailuresPointAtTheTokenTheParserStoppedOn)
{
    struct Case {
        std::string_view name, body, message;
        support::TextPosition position;
    };
    // When the input runs out, the position is one past the last character: "x <code" has seven,
    // so column 8. "éé $" gives column 4 although the two letters take four bytes. "a > b_c"
    // points back at the ">" that started the item, while "a >(" points at the end, where a token
    // was needed.
    Case const cases[] = {
        {"stray image marker", "a $", "Expected an inline element.", {1, 3}},
        {"on a later line", "first\nsecond ) x", "Expected an inline element.", {2, 8}},
        {"columns count characters", "\u00e9\u00e9 $", "Expected an inline element.", {1, 4}},
        {"after a CRLF", "a\r\n]", "Expected an inline element.", {2, 1}},
        {"code left open", "x <code", "Unexpected end of token stream.", {1, 8}},
        {"wrong token in code", "<a_b>", "Expected a token of type \"CloseAngle\"!", {1, 3}},
        {"not a linked item", "a > b_c", "Expected a linked item.", {1, 3}},
        {"linked item cut short", "a >(", "Unexpected end of token stream.", {1, 5}},
        {"image without its close", ">($[a][b]x", "Expected a token of type \"CloseBracket\"!", {1, 10}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto html = pelta::compile_markup(c.body);
        ASSERT_FALSE(html.has_value());
        EXPECT_EQ(html.error().message, c.message);
        EXPECT_EQ(html.error().position, c.position);
    }
}

TEST(Html, DeepNestingRendersExactly)
{
    std::size_t const depth = 1000;
    std::string body, expected = "<p>";
    for (std::size_t i = 0; i < depth; ++i) {
        // The markers must alternate, since a second "_" straight after the first would close the
        // span instead of nesting. None is closed in the body, so the end of the input has to
        // close all 1000.
        body += (i % 2 == 0) ? '_' : '*';
        expected += (i % 2 == 0) ? "<strong>" : "<i>";
    }
    body += "x";
    expected += "x";
    // Closing tags come in reverse order, starting at i = 999 with "</i>". The test comes before
    // the decrement, so the unsigned index still reaches 0 and the loop ends without wrapping into
    // another round.
    for (std::size_t i = depth; i-- > 0;)
        expected += (i % 2 == 0) ? "</strong>" : "</i>";
    expected += "</p>";
    EXPECT_EQ(pelta::compile_markup(body).value(), expected);
    EXPECT_EQ(staged(body).value(), expected);
}

TEST(Html, SurvivesAMillionNestedSpans)
{
    // A step that called itself once per level would likely exhaust the call stack at this depth.
    // The chain also has to build, render and destroy a tree this deep, so it is tested for more
    // than parsing.
    std::string body;
    for (std::size_t i = 0; i < 1'000'000; ++i)
        body += (i % 2 == 0) ? '_' : '*';
    auto fast = pelta::compile_markup(body);
    auto slow = staged(body);
    ASSERT_TRUE(fast.has_value());
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(*fast, *slow);
    // Agreement alone would not show that the nesting is right, so the opening tags are checked
    // against literal text as well.
    EXPECT_TRUE(fast->starts_with("<p><strong><i><strong>"));
}

}  // namespace
