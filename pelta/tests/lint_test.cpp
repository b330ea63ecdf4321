/*
 * Tests two scans over markup bodies: one finds characters that keep a body from compiling, the
 * other finds Markdown spellings. Stray results are checked twice, first as a compact list of
 * offsets and places, then by writing each stray as its reference and compiling the result. What
 * no single character explains is expected in the scan's left error instead. A seeded random test
 * compares the scan with compile_markup on 20000 bodies.
 */
#include "pelta/lint.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "pelta/html.h"

namespace {

// The body with every stray written as its reference.
std::string fixed(std::string_view body, pelta::StrayScan const& scan)
{
    std::string out;
    // from is the first byte not yet copied. The strays must come in rising offset order, or
    // stray.offset - from would wrap around. For "a > b" the stray at 2 copies "a ", adds the
    // reference and moves from to 3.
    std::size_t from = 0;
    for (auto const& stray : scan.strays) {
        out.append(body.substr(from, stray.offset - from));
        out += *pelta::reference_of(stray.character);
        from = stray.offset + 1;
    }
    out.append(body.substr(from));
    return out;
}

// Each stray as "offset:character:place", in body order.
std::string describe(pelta::StrayScan const& scan)
{
    // Indexed by the numeric value of place, so the names must stay in the order of its
    // enumerators.
    char const* const places[] = {"text", "span", "lt", "gt", "code", "value", "md", "url"};
    std::string out;
    for (auto const& stray : scan.strays)
        out += (out.empty() ? "" : " ") + std::to_string(stray.offset) + ":" + stray.character + ":"
            + places[static_cast<int>(stray.place)];
    return out;
}

TEST(Lint, FindsEveryStrayCharacterAtOnce)
{
    struct Case {
        std::string_view body, strays;
    };
    // Offsets count bytes, not characters: in "Über (kurz)" the "Ü" takes two bytes, which puts
    // "(" at 6.
    Case const cases[] = {
        {"Fine _text_ here.", ""},
        {"80% (mostly) costs $5", "2:%:text 4:(:text 11:):text 19:$:text"},
        {"see my_notes.txt\nnext", "6:_:span"},
        {"2 * 3 and a_b\nx", "2:*:span 11:_:span"},
        {"if a < b then\n", "5:<:lt"},
        {"a > b\nc", "2:>:gt"},
        {"a > b", "2:>:gt"},
        {"use <my_var> here", "7:_:code"},
        {"[the docs](https://example.org/a_b) [x] y", "32:_:md 36:[:text 38:]:text"},
        {"Read >(%[docs][the guide][/user_guide])<", "31:_:value"},
        {"<3 Title # note\n~ I <3 you", "9:#:text 20:<:text"},
        {"> quoted (aside)\n<<<\n(verbatim) 5%\n>>>", "9:(:text 15:):text"},
        {"Über (kurz) ✓ [a]", "6:(:text 11:):text 17:[:text 19:]:text"},
        {"see https://example.org/a_b (c)\nwww.x.org/50%", "25:_:url 28:(:text 30:):text 44:%:url"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        pelta::StrayScan const scan = pelta::find_stray_characters(c.body);
        EXPECT_EQ(describe(scan), c.strays);
        // The message is streamed only when the check fails, which is when left holds a value to
        // dereference.
        EXPECT_FALSE(scan.left.has_value()) << scan.left->message;
        auto html = pelta::compile_markup(fixed(c.body, scan));
        EXPECT_TRUE(html.has_value()) << html.error().message;
    }
}

TEST(Lint, KeepsTheParsersMessageForEachStray)
{
    pelta::StrayScan const scan = pelta::find_stray_characters("a (b\nc_d\n");
    // Must stop on a wrong count, as both elements are indexed below.
    ASSERT_EQ(scan.strays.size(), 2u);
    EXPECT_EQ(scan.strays[0].error.message, "Expected an inline element.");
    EXPECT_EQ(scan.strays[0].error.code, pelta::PeltaCode::MarkupCharacter);
    // The line feed the open span met, not the "_" it is traced to.
    EXPECT_EQ(scan.strays[1].error.position, (support::TextPosition{2, 4}));
}

// A broken link is no one character's fault: what the scan cannot decide is left, after the
// strays before it.
TEST(Lint, LeavesWhatNoOneCharacterExplains)
{
    struct Case {
        std::string_view body, strays, left;
    };
    // In the first body the "%" at 2 is reported as a stray, and the link's missing closing
    // bracket is what remains in left.
    Case const cases[] = {
        {"50% >(%[a][b][c]\n", "2:%:text", "Expected a token of type \"CloseBracket\"!"},
        {">($[][x.png])<", "", "Expected a token of type \"UserString\"!"},
        {">(%[a][b]", "", "Unexpected end of token stream."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        pelta::StrayScan const scan = pelta::find_stray_characters(c.body);
        EXPECT_EQ(describe(scan), c.strays);
        ASSERT_TRUE(scan.left.has_value());
        EXPECT_EQ(scan.left->message, c.left);
    }
}

// On random bodies: a body that compiles has no stray; a scan that leaves nothing fixes the body.
TEST(Lint, FixedBodiesCompile)
{
    std::string_view const pieces[] = {"\n", "#", "$", "%", "(", ")", "*",  "<",   ">",   "[",  "]",
                                       "_",  "~", "3", "a", " ", "é", "> ", "<<<", ">>>", "](", "<3"};
    // The fixed seed, with % in place of a library distribution, gives the same bodies on every
    // run and with every standard library.
    std::minstd_rand random(20261225);
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        // One to twelve pieces, so the body is never the empty text that the lexer rejects.
        std::size_t const length = 1 + random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            body += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(body);
        pelta::StrayScan const scan = pelta::find_stray_characters(body);
        auto html = pelta::compile_markup(body);
        // When the body fails and left holds an error, the round checks nothing more, because
        // references alone do not promise a body that compiles.
        if (html.has_value()) {
            ASSERT_TRUE(scan.strays.empty());
            ASSERT_FALSE(scan.left.has_value());
        } else if (!scan.left) {
            // Only line breaks parse but give no statement, which no character explains.
            if (scan.strays.empty()) {
                ASSERT_EQ(html.error().message, "Statement vector cannot be empty.");
                continue;
            }
            auto fixed_html = pelta::compile_markup(fixed(body, scan));
            ASSERT_TRUE(fixed_html.has_value()) << fixed_html.error().message;
        }
    }
}

TEST(Lint, StopsAtItsLimit)
{
    // Offsets 0, 1 and 2 use up the limit of 3, so the fourth bracket, at column 4, becomes the
    // error in left.
    pelta::StrayScan const scan = pelta::find_stray_characters("((((", 3);
    EXPECT_EQ(scan.strays.size(), 3u);
    ASSERT_TRUE(scan.left.has_value());
    EXPECT_EQ(scan.left->position, (support::TextPosition{1, 4}));
}

}  // namespace

namespace {

std::string describe(std::vector<pelta::Habit> const& habits)
{
    // As with the places above, the order must match the enumerators of kind.
    char const* const kinds[] = {"heading", "**", "__", "tag", "wrapped", "image"};
    std::string out;
    for (auto const& habit : habits)
        out += (out.empty() ? "" : " ") + std::to_string(habit.offset) + ":" + kinds[static_cast<int>(habit.kind)];
    return out;
}

TEST(Lint, FindsMarkdownHabits)
{
    struct Case {
        std::string_view body, habits;
    };
    // A wrapped line is reported at the offset of the line that continues: "goes on." starts at
    // 16. The line at 26 is not reported, as the one before it ends with a full stop.
    Case const cases[] = {
        {"# Heading\n## Section\n#### x", "0:heading 10:heading 21:heading"},
        {"**bold** and __init__", "0:** 13:__"},
        {"It is <em>very</em> good, <a href=\"/x\">here</a>, <br/>", "6:tag 14:tag 26:tag 43:tag 49:tag"},
        {"A sentence that\ngoes on.\r\nand then\nmore", "16:wrapped 35:wrapped"},
        {"> **quoted**\n~ item <b>", "2:** 20:tag"},
        {"See ![a leaf](/leaf.svg) here! [x](y)", "4:image"},
        // A comment cuts the line, also when nothing else in the body needs the cut.
        {"Text <EM> # <b>\nX <a # b> y", "5:tag"},
        {"<blockquote> <blockquotes> <Strong/> <br/x>", "0:tag 27:tag"},
        // Ordinary pelta stays quiet.
        {"# a note\n# This line is a comment: it never reaches the page.\n#x\nText # **not** <em>", ""},
        {"Hello\nWorld\n<3 Title\nlower case after a heading\n~ item\nand a line", ""},
        {"Ends here.\nnext line starts low", ""},
        {"<code> <verdel help> <x_y> <3 and * single _ ones", ""},
        {"<<<\n# Heading **x** <em>\nwrapped\nline\n>>>\nafter", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(describe(pelta::find_markdown_habits(c.body)), c.habits);
    }
}

}  // namespace
