/*
 * Checks the UTF-8 helpers and the text positions built on them, mostly with tables of short byte
 * strings and the expected lengths. Two ways of walking broken text are kept apart: step takes a
 * broken sequence as one unit, while character_length counts its bytes one by one. Character
 * counts and columns rest on the second, validation on the first. Longer texts exercise the
 * block-wise skipping of ASCII, which must give the same answers as a walk byte by byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/position.h"
#include "support/utf8.h"

namespace {

namespace utf8 = support::utf8;

TEST(Utf8, StepsOverOneCharacterOrOneBrokenSequence)
{
    struct Case {
        std::string_view name;
        // Owns its bytes so that the NUL case can give its length; a view made from the literal
        // alone would end before the NUL and be empty.
        std::string text;
        std::size_t length;
        bool valid;
    };
    // A broken sequence is as long as its valid start. F0 9F 98 is three good bytes of a four-byte
    // character, so the step takes 3; E2 82 followed by x takes 2 and leaves the x. After E0 the
    // second byte must be at least A0, so 9F already fails and the step takes 1.
    Case const cases[] = {
        {"ASCII", "a", 1, true},
        {"NUL", std::string("\0", 1), 1, true},
        {"two bytes", "\xC3\xA9", 2, true},
        {"three bytes", "\xE2\x82\xAC", 3, true},
        {"four bytes", "\xF0\x9F\x98\x80", 4, true},
        {"largest scalar", "\xF4\x8F\xBF\xBF", 4, true},
        {"lone continuation", "\x80", 1, false},
        {"overlong lead C0", "\xC0\xAF", 1, false},
        {"lead F5", "\xF5\x80\x80\x80", 1, false},
        {"overlong three bytes", "\xE0\x9F\x80", 1, false},
        {"surrogate", "\xED\xA0\x80", 1, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 1, false},
        {"cut at the end", "\xF0\x9F\x98", 3, false},
        {"broken third byte", "\xE2\x82x", 2, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        utf8::Step const taken = utf8::step(c.text, 0);
        EXPECT_EQ(taken.length, c.length);
        EXPECT_EQ(taken.valid, c.valid);
        // Each valid text here is exactly one character, so the verdict on the whole text equals
        // that of its first step.
        EXPECT_EQ(utf8::is_valid(c.text), c.valid);
        // The lenient walk counts each byte of a broken sequence on its own.
        EXPECT_EQ(utf8::character_length(c.text, 0), c.valid ? c.length : 1u);
    }
}

TEST(Utf8, CountsAndValidatesWholeTexts)
{
    EXPECT_EQ(utf8::count_characters(""), 0u);
    // Three letters, the two-byte character, the space and the three-byte character make 6. In the
    // next text no byte belongs to a complete character, so its four bytes count as 4.
    EXPECT_EQ(utf8::count_characters("caf\xC3\xA9 \xE2\x82\xAC"), 6u);
    EXPECT_EQ(utf8::count_characters("\xE2\x82\xFF\xC3"), 4u);
    EXPECT_EQ(utf8::first_character("\xC3\xA9x"), "\xC3\xA9");
    EXPECT_EQ(utf8::first_character("\xC3x"), "\xC3");
    EXPECT_EQ(utf8::first_character(""), "");

    // The ASCII skip (sixteen bytes, then eight, then one at a time) must not step over a bad byte
    // at any place in or after a block.
    std::string const ascii(43, 'a');
    EXPECT_TRUE(utf8::is_valid(ascii));
    // 43 is 16 + 16 + 8 + 3, so moving the bad byte through each place puts it in turn into both
    // large blocks, the eight-byte word and the single bytes at the end.
    for (std::size_t at = 0; at < ascii.size(); ++at) {
        std::string broken = ascii;
        broken[at] = '\xFF';
        EXPECT_FALSE(utf8::is_valid(broken)) << at;
    }
    // The valid character stands between two ASCII runs, so the skip has to stop for it and start
    // again behind it, at an offset that is no multiple of 8 or 16.
    EXPECT_TRUE(utf8::is_valid(ascii + "\xE2\x82\xAC" + ascii));
    // Counting takes the same eight-byte skip.
    EXPECT_EQ(utf8::count_characters(ascii + "\xE2\x82\xAC" + ascii + "\xE2\x82"), 2 * ascii.size() + 3);
}

// length is what is found at the start of the text. Where it is shorter than the text, other
// characters follow, as in " x".
TEST(Utf8, KnowsUnicodeWhiteSpace)
{
    struct Case {
        std::string_view name, text;
        std::size_t length;
    };
    Case const cases[] = {
        {"space", " x", 1},
        {"tab", "\tx", 1},
        {"carriage return", "\rx", 1},
        {"form feed", "\fx", 1},
        {"letter", "x", 0},
        {"empty", "", 0},
        {"NEL", "\xC2\x85", 2},
        {"no-break space", "\xC2\xA0", 2},
        {"other C2 character", "\xC2\xA9", 0},
        {"ogham space", "\xE1\x9A\x80", 3},
        {"en quad", "\xE2\x80\x80", 3},
        {"hair space", "\xE2\x80\x8A", 3},
        {"zero width space is not white", "\xE2\x80\x8B", 0},
        {"line separator", "\xE2\x80\xA8", 3},
        {"paragraph separator", "\xE2\x80\xA9", 3},
        {"narrow no-break space", "\xE2\x80\xAF", 3},
        {"medium mathematical space", "\xE2\x81\x9F", 3},
        {"ideographic space", "\xE3\x80\x80", 3},
        {"cut ideographic space", "\xE3\x80", 0},
        {"lone NEL lead", "\xC2", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::white_space_length(c.text, 0), c.length);
        // The x in front gives the backward search something to stop at. White space counts as
        // trailing just when it fills the case's text: " x" ends in a letter and gives 0, while
        // the three bytes of the en quad give 3.
        EXPECT_EQ(utf8::trailing_white_space_length(std::string("x") + std::string(c.text)),
                  c.length == c.text.size() ? c.length : 0u);
    }
    // Looks at an offset other than 0, then at the end of the text, where the answer is 0 and no
    // byte is read.
    EXPECT_EQ(utf8::white_space_length("ab ", 2), 1u);
    EXPECT_EQ(utf8::white_space_length("ab", 2), 0u);
    EXPECT_TRUE(utf8::is_blank(""));
    EXPECT_TRUE(utf8::is_blank(" \n\xE3\x80\x80\xC2\xA0"));
    // The last two bytes are a cut ideographic space. They form no white-space character, so the
    // text is not blank.
    EXPECT_FALSE(utf8::is_blank(" \n\xE3\x80"));
}

TEST(Position, CountsLinesAndCharacters)
{
    struct Case {
        std::string_view name, text;
        std::size_t offset, line, column;
    };
    Case const cases[] = {
        {"start", "abc", 0, 1, 1},
        {"end", "abc", 3, 1, 4},
        {"second line", "ab\ncd", 4, 2, 2},
        {"right after a line feed", "ab\n", 3, 2, 1},
        {"carriage return is no line break", "a\rb", 2, 1, 3},
        {"characters, not bytes", "\xC3\xA9\xE2\x82\xAC!", 5, 1, 3},
        {"broken bytes count one each", "\xE2\x82\xFF!", 3, 1, 4},
        {"offset past the end", "ab", 9, 1, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        support::TextPosition const position = support::position_at(c.text, c.offset);
        EXPECT_EQ(position.line, c.line);
        EXPECT_EQ(position.column, c.column);
    }
}

}  // namespace
