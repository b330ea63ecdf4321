/*
 * Compares the output of pelta::tokenize with expected token lists. Two tests flatten the tokens
 * into one line of kind names and texts, so a whole result is a single string comparison, and
 * another moves each run-ending character through a 40-byte text to test where the scan stops. The
 * names in those lines come from token_kind_name, which has its own table test, so a wrong name
 * there also breaks the other comparisons.
 */
#include "pelta/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// "Kind" or "Kind(text)" per token, separated by spaces.
std::string describe(std::vector<pelta::MarkupToken> const& tokens)
{
    std::string out;
    for (auto const& token : tokens) {
        if (!out.empty())
            out += ' ';
        // An absent text prints the bare kind and a present but empty one prints "Kind()", so the
        // two stay distinct.
        out += pelta::token_kind_name(token.kind);
        if (token.text)
            out += "(" + *token.text + ")";
    }
    return out;
}

TEST(Lexer, CutsTextIntoTokens)
{
    struct Case {
        std::string_view name, input, tokens;
    };
    // A tilde is a marker only where a new token begins: "~~x" gives two Squiggly tokens, while in
    // "a~b" the run has already started at "a" and takes the tilde as text.
    Case const cases[] = {
        {"tildes where tokens begin", "~~x", "Squiggly Squiggly UserString(x)"},
        {"tilde inside a run", "a~b", "UserString(a~b)"},
        {"tilde after a marker", "_~x", "BoldText Squiggly UserString(x)"},
        {"tilde after a run ends", "a_~b~", "UserString(a) BoldText Squiggly UserString(b~)"},
        {"heading markers", "<3<3 Title", "HeadingMarker HeadingMarker UserString( Title)"},
        {"angle before another digit", "<4", "OpenAngle UserString(4)"},
        {"angle last", "a<", "UserString(a) OpenAngle"},
        {"three after a heading marker", "<33", "HeadingMarker UserString(3)"},
        {"crlf is one line break", "a\r\nb", "UserString(a) NewLine UserString(b)"},
        {"lone carriage returns", "a\r\rb", "UserString(a) NewLine NewLine UserString(b)"},
        {"carriage return last", "a\r", "UserString(a) NewLine"},
        {"lf cr is two line breaks", "\n\r", "NewLine NewLine"},
        {"comment keeps its carriage return", "#x\r\n", "UserComment(#x\r) NewLine"},
        {"comment at the end", "# note", "UserComment(# note)"},
        {"comment swallows specials", "#_*<3~[]\nx", "UserComment(#_*<3~[]) NewLine UserString(x)"},
        {"comment after text", "x # y", "UserString(x ) UserComment(# y)"},
        {"special ends a run", "price 5%", "UserString(price 5) LinkMarker"},
        {"every single-character special", "$%()*>[]_",
         "ImageMarker LinkMarker OpenBracket CloseBracket ItalicText CloseAngle OpenSquare CloseSquare BoldText"},
        {"only spaces", "   ", "UserString(   )"},
        {"only a line feed", "\n", "NewLine"},
        {"non-ASCII text is one run", "café ✓", "UserString(café ✓)"},
        {"punctuation is text", "&'\"/:.!=", "UserString(&'\"/:.!=)"},
        {"link", ">(%[a][b][c])<",
         "CloseAngle OpenBracket LinkMarker OpenSquare UserString(a) CloseSquare OpenSquare "
         "UserString(b) CloseSquare OpenSquare UserString(c) CloseSquare CloseBracket OpenAngle"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto tokens = pelta::tokenize(c.input);
        ASSERT_TRUE(tokens.has_value());
        EXPECT_EQ(describe(*tokens), c.tokens);
    }
}

TEST(Lexer, LongRunsEndAtEveryStopper)
{
    // Runs are scanned many bytes at a time; each stopper must end one at any place in a block,
    // and bytes above 0x7F must not.
    std::string const stoppers = "\n\r#$%()*<>[]_";
    // The tilde is not in the list because it does not end a run already begun.
    for (char stopper : stoppers) {
        // Starts at 1 so that a run stands before the stopper; at 0 there would be no run to
        // measure.
        for (std::size_t at = 1; at < 40; ++at) {
            std::string text(40, 'a');
            // at / 2 is below at for every value from 1 up, so the high byte lands inside the run
            // and is not overwritten: 1 gives 0 and 39 gives 19.
            text[at / 2] = '\xC3';
            text[at] = stopper;
            auto tokens = pelta::tokenize(text);
            ASSERT_TRUE(tokens.has_value());
            // With the stopper at 39, the last byte, just the run and the stopper's own token
            // remain.
            ASSERT_GE(tokens->size(), 2u);
            ASSERT_TRUE((*tokens)[0].text.has_value());
            EXPECT_EQ((*tokens)[0].text->size(), at) << "stopper " << int(stopper) << " at " << at;
        }
    }
}

TEST(Lexer, RejectsOnlyEmptyText)
{
    auto tokens = pelta::tokenize("");
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error().message, "The supplied string cannot be empty.");
}

TEST(Lexer, InvalidUtf8IsPlainText)
{
    // A stray continuation byte, a truncated sequence before "<" and a lone lead byte at the end.
    std::string const input = "a\x80\xE2<b\xC3";
    auto tokens = pelta::tokenize(input);
    ASSERT_TRUE(tokens.has_value());
    // The invalid bytes come back unchanged inside their runs, and the "<" after the truncated
    // sequence still becomes a token of its own.
    EXPECT_EQ(describe(*tokens), "UserString(a\x80\xE2) OpenAngle UserString(b\xC3)");
}

TEST(Lexer, NamesEveryKind)
{
    using K = pelta::MarkupTokenKind;
    std::pair<K, std::string_view> const names[] = {
        {K::NewLine, "NewLine"},         {K::Squiggly, "Squiggly"},         {K::BoldText, "BoldText"},
        {K::OpenAngle, "OpenAngle"},     {K::LinkMarker, "LinkMarker"},     {K::CloseAngle, "CloseAngle"},
        {K::ItalicText, "ItalicText"},   {K::OpenSquare, "OpenSquare"},     {K::UserString, "UserString"},
        {K::ImageMarker, "ImageMarker"}, {K::UserComment, "UserComment"},   {K::CloseSquare, "CloseSquare"},
        {K::OpenBracket, "OpenBracket"}, {K::CloseBracket, "CloseBracket"}, {K::HeadingMarker, "HeadingMarker"},
    };
    // A kind without a row in the table is not checked here.
    for (auto const& [kind, name] : names)
        EXPECT_EQ(pelta::token_kind_name(kind), name);
}

}  // namespace
