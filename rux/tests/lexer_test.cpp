/*
 * Checks the lexer and the token stream by comparing results with exact texts. summary folds a
 * token list into one line for the table rows, and failures are compared by message and, for some,
 * by position. Where a stream is stepped, the test lexes a short text, hands the tokens to
 * TokenStream::create and then moves the cursor, so later checks depend on the calls before them.
 * Indexes in messages count from 0, error positions from 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rux/lexer.h"
#include "rux/token_stream.h"

namespace {

using rux::TokenType;

// "Kind" or "Kind(text)" per token, space separated, so a whole token list reads as one line.
std::string summary(std::vector<rux::Token> const& tokens)
{
    std::string out;
    for (auto const& token : tokens) {
        // The space goes before a token, not after it, so an empty list gives an empty string and
        // no line ends in a blank.
        if (!out.empty())
            out += ' ';
        out += rux::token_type_name(token.kind);
        // Tests that a text is present, not that it is non-empty: a quoted empty string shows as
        // UserString(), while a comment carries no text and shows as plain UserComment.
        if (token.text)
            out += "(" + *token.text + ")";
    }
    return out;
}

TEST(Lexer, ClassifiesCharacters)
{
    struct Case {
        std::string_view name, input, tokens;
    };
    Case const cases[] = {
        {"blanks only", "  \n", ""},
        {"comment only", "# just words", "UserComment"},
        {"symbols", "| [ ] , >~<", "SectionMarker OpenBracket CloseBracket Comma Assign"},
        {"keywords", "true false", "Boolean(true) Boolean(false)"},
        {"integer", "0042", "Integer(0042)"},
        {"float with trailing point", "7.", "FloatingPoint(7.)"},
        {"float", "3.25", "FloatingPoint(3.25)"},
        {"strings back to back", "\"a\"\"b\"", "UserString(a) UserString(b)"},
        {"empty string", "\"\"", "UserString()"},
        {"string keeps line break and hash", "\"a\n#|b\"", "UserString(a\n#|b)"},
        {"string keeps non-ASCII", "\"h\xC3\xA9\"", "UserString(h\xC3\xA9)"},
        {"no blanks needed", "\"k\">~<[1,2.5]|",
         "UserString(k) Assign OpenBracket Integer(1) Comma FloatingPoint(2.5) CloseBracket SectionMarker"},
        {"comment ends at carriage return", "#x\r|", "UserComment SectionMarker"},
        {"statement", "\"k\" >~< \"v\" # note", "UserString(k) Assign UserString(v) UserComment"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto tokens = rux::lex(c.input);
        ASSERT_TRUE(tokens.has_value()) << tokens.error().message;
        EXPECT_EQ(summary(*tokens), c.tokens);
    }
}

TEST(Lexer, RejectsBadInputWithExactMessage)
{
    struct Case {
        std::string_view name;
        // An owning string, because the NUL row needs an explicit length: a view of the bare
        // literal would stop at the NUL, and a view of the temporary std::string would dangle once
        // the table is built.
        std::string input;
        std::string_view message;
    };
    // Where the index points depends on the failure. A partial word such as tru is placed at its
    // first character, 0. In trueish the keyword is complete, so the leftover i at 4 is reported.
    // A number with a second point is placed after its whole run of digits and points: 5 for 1.2.3
    // and 3 for 1.. with two points.
    Case const cases[] = {
        {"empty text", "", "The supplied string cannot be empty."},
        {"string left open", "\"abc", "Unexpected end of token stream!"},
        {"minus sign", "\"k\" >~< -5", "Unexepected character at position \"8\"!"},
        {"two points", "1.2.3", "Unexepected character at position \"5\"!"},
        {"two points in a row", "1..", "Unexepected character at position \"3\"!"},
        {"partial keyword", "tru", "Unexepected character at position \"0\"!"},
        {"partial false", "fals", "Unexepected character at position \"0\"!"},
        {"partial assign", ">~", "Unexepected character at position \"0\"!"},
        {"keyword prefix", "trueish", "Unexepected character at position \"4\"!"},
        {"digits then letters", "12ab", "Unexepected character at position \"2\"!"},
        {"leading point", ".5", "Unexepected character at position \"0\"!"},
        {"index counts across lines", "|\n|\r\n x", "Unexepected character at position \"6\"!"},
        // Characters, not bytes: two 2-byte and one 3-byte character come first.
        {"index counts characters", "\"\xC3\xA9\xC3\xA9\xE2\x82\xAC\" =", "Unexepected character at position \"6\"!"},
        {"non-ASCII outside a string", "| \xC3\xA9", "Unexepected character at position \"2\"!"},
        // A byte that starts no valid sequence is one character; so is each of its followers.
        {"invalid UTF-8 counts per byte", "\"\xE2\x82\xFF\xC3\" x", "Unexepected character at position \"7\"!"},
        {"truncated sequence at the end", "\xF0\x9F", "Unexepected character at position \"0\"!"},
        {"NUL byte", std::string("|\0", 2), "Unexepected character at position \"1\"!"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto tokens = rux::lex(c.input);
        ASSERT_FALSE(tokens.has_value());
        EXPECT_EQ(tokens.error().message, c.message);
    }
}

TEST(Lexer, TracksLinesAndColumns)
{
    // CR LF counts as two line breaks; a break inside a string counts as none.
    auto tokens = rux::lex("|\r\n  \"a\nb\" ,\n#c\n]");
    ASSERT_TRUE(tokens.has_value());
    ASSERT_EQ(tokens->size(), 5u);
    struct Expected {
        std::size_t line, column, end_column;
    };
    Expected const expected[] = {{0, 0, 1}, {2, 2, 7}, {2, 8, 9}, {3, 0, 2}, {4, 0, 1}};
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        SCOPED_TRACE(i);
        auto const& token = (*tokens)[i];
        EXPECT_EQ(token.start.line, expected[i].line);
        EXPECT_EQ(token.start.column, expected[i].column);
        EXPECT_EQ(token.end.line, expected[i].line);
        EXPECT_EQ(token.end.column, expected[i].end_column);
    }
}

TEST(TokenStream, RefusesAnEmptyList)
{
    auto stream = rux::TokenStream::create({});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().message, "Token stream cannot be empty.");
}

TEST(TokenStream, PeekAndExpect)
{
    auto stream = rux::TokenStream::create(*rux::lex(", \"s\""));
    ASSERT_TRUE(stream.has_value());

    auto wrong = stream->expect(TokenType::Assign);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "Expected token of type \"Assign\"!");
    // A failed expect must leave the cursor in place; the offsets below still count from the
    // comma.
    EXPECT_EQ(stream->cursor(), 0u);

    EXPECT_EQ(stream->peek(1)->text, "s");
    // The two tokens are at offsets 0 and 1, so 2 is past the end. This message ends in a colon,
    // the one from expect at the end in a full stop.
    EXPECT_EQ(stream->peek(2).error().message, "Unexpected end of token stream:");
    EXPECT_EQ(stream->cursor(), 0u);

    EXPECT_EQ(stream->expect(TokenType::Comma)->kind, TokenType::Comma);
    EXPECT_EQ(stream->peek(1).error().message, "Unexpected end of token stream:");
    EXPECT_EQ(stream->peek_kind(1).error().message, "Unexpected end of token stream:");
    EXPECT_EQ(*stream->take(TokenType::UserString), "s");
    EXPECT_TRUE(stream->at_end());
    EXPECT_EQ(stream->expect(TokenType::Comma).error().message, "Unexpected end of token stream.");
    EXPECT_EQ(stream->peek(0).error().message, "Unexpected end of token stream:");
}

// A stream knows only its tokens, so it places failures by their own line and column (from 1):
// a wrong kind at the token, the end after the last token.
TEST(TokenStream, PlacesFailuresByTheTokens)
{
    auto stream = rux::TokenStream::create(*rux::lex(",\n  \"s\""));
    ASSERT_TRUE(stream.has_value());
    auto wrong = stream->expect(TokenType::Assign);
    EXPECT_EQ(wrong.error().position, (support::TextPosition{1, 1}));
    EXPECT_EQ(stream->peek(2).error().position, (support::TextPosition{2, 6}));
    stream->advance();
    EXPECT_EQ(stream->expect(TokenType::Comma).error().position, (support::TextPosition{2, 3}));
    stream->advance();
    EXPECT_EQ(stream->expect(TokenType::Comma).error().position, (support::TextPosition{2, 6}));
    EXPECT_FALSE(rux::TokenStream::create({}).error().position.known());

    auto lexed = rux::lex("| \xC3\xA9");
    EXPECT_EQ(lexed.error().position, (support::TextPosition{1, 3}));
}

TEST(TokenStream, KindNamesAreSpelledOut)
{
    std::string names;
    // Walks the enumerators by value, so they must run from 0 without gaps and FloatingPoint must
    // stay the last; a kind added after it would go unchecked until this bound is moved.
    for (int kind = 0; kind <= static_cast<int>(TokenType::FloatingPoint); ++kind)
        names += std::string(rux::token_type_name(static_cast<TokenType>(kind))) + " ";
    EXPECT_EQ(
        names,
        "Comma Assign Boolean Integer UserString UserComment OpenBracket CloseBracket SectionMarker FloatingPoint ");
}

}  // namespace
