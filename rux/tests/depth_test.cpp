/*
 * Builds texts whose sections and arrays nest 1,000 and 1,000,000 levels deep and checks that they
 * end in a value or an error message, not a stack overflow. One test also walks the parsed nodes
 * level by level. Both fill Config through a Reader, with the deep part mostly under a key no
 * field names, so skipping has to walk it too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "join.h"
#include "rux/deserialize.h"
#include "rux/lexer.h"
#include "rux/parser.h"
#include "rux/token_stream.h"

namespace {

struct Config {
    std::string dist_dir;
    std::optional<rux::StringMap> user_config;
};

rux::Result<Config> config_from_str(std::string_view text)
{
    rux::Reader reader = TRY(rux::Reader::from_str(text));
    Config config;
    std::optional<std::string> dist_dir;
    while (std::optional<std::string_view> key = reader.next_key()) {
        if (*key == "dist_dir")
            TRY_VOID(reader.read(dist_dir));
        else if (*key == "user_config")
            TRY_VOID(reader.read(config.user_config));
        else
            TRY_VOID(reader.skip());
    }
    config.dist_dir = TRY(rux::required(std::move(dist_dir), "dist_dir"));
    return config;
}

std::string repeat(std::string_view piece, std::size_t count)
{
    std::string out;
    // A million copies of the ten-byte section opening take 10,000,000 bytes, so the space is
    // taken once.
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Sections nested `depth` deep under an ignored key, innermost holding `inner`, all closed.
std::string nested_sections(std::size_t depth, std::string_view inner)
{
    // Depth 2 with "k" >~< 1 inside gives "dist_dir" >~< "d" "s" >~< | "s" >~< | "k" >~< 1 | |.
    return join({"\"dist_dir\" >~< \"d\" ", repeat("\"s\" >~< | ", depth), inner, repeat(" |", depth)});
}

TEST(Depth, ThousandLevelsBehaveExactly)
{
    std::size_t const depth = 1000;
    auto tokens = rux::lex(nested_sections(depth, "\"k\" >~< 1"));
    ASSERT_TRUE(tokens.has_value());
    auto stream = rux::TokenStream::create(std::move(*tokens));
    auto nodes = rux::parse(*stream);
    ASSERT_TRUE(nodes.has_value()) << nodes.error().message;
    ASSERT_EQ(nodes->size(), 2u);
    // Index 0 is the dist_dir entry and 1 the outermost section; after 1,000 steps down the
    // pointer rests on the innermost entry.
    rux::Node const* node = &(*nodes)[1];
    for (std::size_t level = 0; level < depth; ++level) {
        auto const* section = node->get<rux::Section>();
        ASSERT_NE(section, nullptr);
        ASSERT_EQ(section->body.size(), 1u);
        node = &section->body[0];
    }
    EXPECT_EQ(node->get<rux::IntegerEntry>()->value, 1u);

    EXPECT_TRUE(config_from_str(nested_sections(depth, "\"k\" >~< 1")).has_value());
    // The innermost section is empty here, which the walk of the ignored key finds. The next text
    // fails earlier, in the parser, as [] has no first element to type the array.
    EXPECT_EQ(config_from_str(nested_sections(depth, "")).error().message, "AST cannot be empty.");
    EXPECT_EQ(config_from_str(nested_sections(depth, "\"k\" >~< [] ")).error().message, "Unexpected token.");

    // Arrays of sections nest the same way.
    std::string arrays =
        join({"\"dist_dir\" >~< \"d\" ", repeat("\"a\" >~< [ | ", depth), "\"k\" >~< 1", repeat(" | ]", depth)});
    EXPECT_TRUE(config_from_str(arrays).has_value());
    std::string empty_inside =
        join({"\"dist_dir\" >~< \"d\" ", repeat("\"a\" >~< [ | ", depth), repeat(" | ]", depth)});
    EXPECT_EQ(config_from_str(empty_inside).error().message, "AST cannot be empty.");

    // The first "s" is a section where the map wants a string, so it is refused before the empty
    // section far below is reached.
    EXPECT_EQ(config_from_str(join({"\"user_config\" >~< | ", repeat("\"s\" >~< | ", depth)})).error().message,
              "invalid type: map, expected a string");
}

// Parsing, walking and tearing down use the heap, not the call stack.
TEST(Depth, MillionLevelsEndInAResult)
{
    std::size_t const depth = 1'000'000;
    EXPECT_TRUE(config_from_str(nested_sections(depth, "\"k\" >~< 1")).has_value());
    // Left open: every array and section closes at the end of the text.
    EXPECT_EQ(config_from_str(repeat("\"a\" >~< [ | ", depth)).error().message, "AST cannot be empty.");
    // These two stop the parser at the first and the fourth token, so no nesting is built.
    EXPECT_EQ(config_from_str(repeat("[", depth)).error().message, "Expected a string and then an assignment smybol.");
    EXPECT_EQ(config_from_str(join({"\"a\" >~< ", repeat("[", depth)})).error().message, "Unexpected token.");
}

}  // namespace
