#include "helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace layout::testing;

TEST(Value, MakeValuePicksTheKind)
{
    EXPECT_TRUE(std::holds_alternative<std::string>(layout::make_value("text")->node));
    EXPECT_TRUE(std::holds_alternative<std::string>(layout::make_value(std::string("text"))->node));
    EXPECT_TRUE(std::holds_alternative<bool>(layout::make_value(true)->node));
    EXPECT_EQ(std::get<std::int64_t>(layout::make_value(5)->node), 5);
    EXPECT_EQ(std::get<std::int64_t>(layout::make_value(std::size_t{7})->node), 7);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(layout::null_value()->node));
    EXPECT_EQ(layout::null_value(), layout::null_value());
}

TEST(Value, ObjectKeysAreByteOrdered)
{
    auto const object = obj({{"b", str("")}, {"a", str("")}, {"B", str("")}, {"\xc3\xa9", str("")}});
    std::string keys;
    for (auto const& member : std::get<layout::Object>(object->node))
        keys += member.first + ",";
    EXPECT_EQ(keys, "B,a,b,\xc3\xa9,");
}

TEST(Value, LookupsFindTheMemberWhateverTheObjectsShape)
{
    // One compiled template meets objects of different shapes; where a name was found last is
    // only a hint.
    auto compiled = layout::compile("{ a.x }");
    ASSERT_TRUE(compiled.has_value());
    layout::Registry registry;
    registry.add_template("page", std::move(*compiled));
    layout::Object many;
    for (char c = 'b'; c <= 'm'; ++c)
        many.emplace(std::string(1, c), str(std::string("many-") + c));
    many.emplace("x", str("in many"));
    layout::ValuePtr const roots[] = {
        obj({{"a", obj({{"x", str("first")}})}}),
        obj({{"a", obj({{"w", str("w")}, {"x", str("second")}})}}),
        obj({{"a", obj({{"xx", str("no")}, {"x", str("third")}, {"y", str("y")}})}}),
        obj({{"a", make_value(std::move(many))}}),
        obj({{"a", obj({{"x", str("last")}})}}),
    };
    std::string const expected[] = {"first", "second", "third", "in many", "last"};
    for (std::size_t i = 0; i < std::size(roots); ++i) {
        auto rendered = registry.render("page", roots[i]);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
        EXPECT_EQ(*rendered, expected[i]);
    }
    auto missing = registry.render("page", obj({{"a", obj({{"w", str("w")}, {"y", str("y")}})}}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("Failed to find value 'x'"), std::string::npos);
}

TEST(Value, DeepTreesAreFreedWithoutRecursion)
{
    // Arrays and objects alternate, and a shared subtree must outlive the tree that held it.
    layout::ValuePtr const shared = obj({{"kept", str("yes")}});
    layout::ValuePtr node = shared;
    for (int i = 0; i < 1000000; ++i)
        node = i % 2 ? arr({node, str("x")}) : obj({{"n", node}});
    node.reset();
    ASSERT_EQ(shared.use_count(), 1);
    EXPECT_EQ(std::get<std::string>(std::get<layout::Object>(shared->node).at("kept")->node), "yes");
}

TEST(Value, NullPointersReadAsNull)
{
    auto rendered =
        render_layout("[{ a }{ b.0 }]{{ if a }}T{{ endif }}",
                      obj({{"a", layout::ValuePtr{}}, {"b", make_value(layout::Array{layout::ValuePtr{}})}}));
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    EXPECT_EQ(*rendered, "[]");
    auto root = render_layout("[{ @root }]", nullptr);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, "[]");
}

}  // namespace
