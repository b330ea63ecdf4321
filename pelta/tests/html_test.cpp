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
    if (!tokens)
        return std::unexpected(tokens.error());
    auto statements = pelta::parse_statements(*tokens);
    if (!statements)
        return std::unexpected(statements.error());
    return pelta::render_html(*statements);
}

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

TEST(Html, RejectsEmptyStatementList)
{
    auto html = pelta::render_html({});
    ASSERT_FALSE(html.has_value());
    EXPECT_EQ(html.error().message, "Statement vector cannot be empty.");
}

TEST(Html, RendersHandBuiltTree)
{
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
        ASSERT_EQ(fast.has_value(), slow.has_value());
        if (fast)
            EXPECT_EQ(*fast, *slow);
        else
            EXPECT_EQ(fast.error().message, slow.error().message);
    }
}

// Short random bodies over the characters that matter, so most fail somewhere in the parser.
TEST(Html, CompileMatchesTheStagesOnRandomBodies)
{
    std::string_view const pieces[] = {"\n", "\r", "#", "$", "%", "(", ")", "*", "<",
                                       ">",  "[",  "]", "_", "~", "3", "a", " ", "é"};
    std::minstd_rand random(20261223);
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        std::size_t const length = random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            body += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(body);
        auto fast = pelta::compile_markup(body);
        auto slow = staged(body);
        ASSERT_EQ(fast.has_value(), slow.has_value());
        if (fast)
            ASSERT_EQ(*fast, *slow);
        else
            ASSERT_EQ(fast.error().message, slow.error().message);
    }
}

TEST(Html, PassesStageFailuresThrough)
{
    struct Case {
        std::string_view name, body, message;
    };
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
        body += (i % 2 == 0) ? '_' : '*';
        expected += (i % 2 == 0) ? "<strong>" : "<i>";
    }
    body += "x";
    expected += "x";
    for (std::size_t i = depth; i-- > 0;)
        expected += (i % 2 == 0) ? "</strong>" : "</i>";
    expected += "</p>";
    EXPECT_EQ(pelta::compile_markup(body).value(), expected);
    EXPECT_EQ(staged(body).value(), expected);
}

TEST(Html, SurvivesAMillionNestedSpans)
{
    std::string body;
    for (std::size_t i = 0; i < 1'000'000; ++i)
        body += (i % 2 == 0) ? '_' : '*';
    auto fast = pelta::compile_markup(body);
    auto slow = staged(body);
    ASSERT_TRUE(fast.has_value());
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(*fast, *slow);
    EXPECT_TRUE(fast->starts_with("<p><strong><i><strong>"));
}

}  // namespace
