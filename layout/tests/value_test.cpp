/*
 * Checks how a layout value tree is built, ordered, looked up and freed, and how null pointers in
 * it read. The first tests build small trees and either look at the node variant directly or
 * render a template over them. The last test runs a table of layouts over the same two posts in
 * two forms, objects of owned strings and records of string views, and demands equal text or equal
 * error messages. Both forms pass through render_standard, which sets up a fresh registry for each
 * render.
 */
#include "helpers.h"

#include "layout/formatters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace layout::testing;

TEST(Value, MakeValuePicksTheKind)
{
    // A literal decays to a pointer, which converts to bool more readily than to std::string, so
    // it could otherwise end up as a bool.
    EXPECT_TRUE(std::holds_alternative<std::string>(layout::make_value("text")->node));
    EXPECT_TRUE(std::holds_alternative<std::string>(layout::make_value(std::string("text"))->node));
    EXPECT_TRUE(std::holds_alternative<bool>(layout::make_value(true)->node));
    EXPECT_EQ(std::get<std::int64_t>(layout::make_value(5)->node), 5);
    EXPECT_EQ(std::get<std::int64_t>(layout::make_value(std::size_t{7})->node), 7);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(layout::null_value()->node));
    // Shared pointers compare by address, so both calls have to hand out the same node.
    EXPECT_EQ(layout::null_value(), layout::null_value());
}

TEST(Value, ObjectKeysAreByteOrdered)
{
    // Bytes compare as unsigned numbers: B is 0x42, a 0x61, b 0x62, and the lead byte 0xc3 goes
    // last, whatever the order of insertion.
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
    // In key order x sits at positions 0, 1, 0, 12 and 0, so the place found in one render holds
    // another name, or lies past the end, in the next.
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
    // x would sort between w and y, so a lookup that trusted a position without comparing the name
    // would return a neighbour.
    auto missing = registry.render("page", obj({{"a", obj({{"w", str("w")}, {"y", str("y")}})}}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("Failed to find value 'x'"), std::string::npos);
}

TEST(Value, DeepTreesAreFreedWithoutRecursion)
{
    // Arrays and objects alternate, and a shared subtree must outlive the tree that held it.
    layout::ValuePtr const shared = obj({{"kept", str("yes")}});
    layout::ValuePtr node = shared;
    // Step 0 wraps shared in an object, step 1 puts that in an array, and so on; freeing by nested
    // destructor calls would need a million levels of stack.
    for (int i = 0; i < 1000000; ++i)
        node = i % 2 ? arr({node, str("x")}) : obj({{"n", node}});
    node.reset();
    ASSERT_EQ(shared.use_count(), 1);
    EXPECT_EQ(std::get<std::string>(std::get<layout::Object>(shared->node).at("kept")->node), "yes");
}

TEST(Value, NullPointersReadAsNull)
{
    // An empty pointer is tried as an object member, an array element and a condition: the first
    // two print nothing and the condition is false, so no T appears.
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

namespace {

// Two posts as a program lays records out: members side by side, strings viewing one text.
struct PostRecords {
    // Position k names members[i][k], so the assignments in the constructor must follow this
    // order.
    static inline std::string const post_keys[] = {"meta", "title", "url"};
    static inline std::string const meta_keys[] = {"date", "tags"};
    std::string text = "Beta/b2024-01-02Alpha/a2023-05-06";
    layout::Value nodes[2];
    layout::Value members[2][3];
    layout::Value meta[2][2];

    PostRecords()
    {
        // Taking substr of a view gives views into text; on the string itself it would give
        // temporaries that die with the statement.
        std::string_view const all = text;
        std::string_view const parts[2][3] = {{all.substr(0, 4), all.substr(4, 2), all.substr(6, 10)},
                                              {all.substr(16, 5), all.substr(21, 2), all.substr(23, 10)}};
        for (int i = 0; i < 2; ++i) {
            // meta[i][1], the tags, stays as constructed and has to read like the null_value() in
            // post_objects.
            meta[i][0].node = parts[i][2];
            members[i][0].node = layout::Record{meta_keys, meta[i]};
            members[i][1].node = parts[i][0];
            members[i][2].node = parts[i][1];
            nodes[i].node = layout::Record{post_keys, members[i]};
        }
    }
};

// The same posts as objects of owned strings.
layout::ValuePtr post_objects()
{
    auto post = [](std::string_view title, std::string_view url, std::string_view date) {
        return obj({{"meta", obj({{"date", str(date)}, {"tags", layout::null_value()}})},
                    {"title", str(title)},
                    {"url", str(url)}});
    };
    return obj({{"posts", arr({post("Beta", "/b", "2024-01-02"), post("Alpha", "/a", "2023-05-06")})}});
}

layout::ValuePtr post_records()
{
    auto records = std::make_shared<PostRecords const>();
    // Each pointer aims at one node but shares ownership of the whole PostRecords, so the text and
    // the members that node refers to live as long as the tree does.
    auto node = [&](int i) { return layout::ValuePtr{records, &records->nodes[i]}; };
    return obj({{"posts", arr({node(0), node(1)})}});
}

layout::Result<std::string> render_standard(std::string_view text, layout::ValuePtr const& root)
{
    auto compiled = layout::compile(text);
    if (!compiled)
        return std::unexpected(compiled.error());
    layout::Registry registry;
    layout::add_standard_formatters(registry);
    registry.add_template("page", std::move(*compiled));
    registry.add_template("item", *layout::compile("<{ title }|{ meta.date }>"));
    return registry.render("page", root);
}

}  // namespace

TEST(Value, RecordsReadAsObjectsOfTheirMembers)
{
    // Every way a layout reads a value gives the same text or the same failure over records
    // whose strings are views as over objects of owned strings.
    std::string_view const layouts[] = {
        "{{ for p in posts }}{ p.title }{ p.url }{ p.meta.date };{{ endfor }}",
        "{{ for p in posts by meta.date }}{ p.title }{{ endfor }}",
        "{{ for p in posts by title descending }}{ p.title }{{ endfor }}",
        "{{ for p in posts }}{{ if p.title == \"Beta\" }}B{{ else }}n{{ endif }}{{ endfor }}",
        "{{ for p in posts }}{{ if p.meta.tags == p.meta.tags }}same{{ endif }}{{ endfor }}",
        "{{ for p in posts }}{{ if p }}t{{ endif }}{{ if p.meta.tags }}x{{ endif }}{{ endfor }}",
        "{{ for p in posts }}{ p.title | upper | escape }{ p | count }{ p.meta | count }{ p.title | count }{{ endfor }}",
        "{{ for p in posts }}{ p.meta.date | date_long }|{ p.url | json }|{ p.meta.tags | json }{{ endfor }}",
        "{{ for p in posts }}{{ with p.meta as m }}{ m.date }{{ endwith }}{{ call item with p }}{{ endfor }}",
        "{{ for p in posts }}{ p.nope }{{ endfor }}",
        "{{ for p in posts }}{ p.meta.nope }{{ endfor }}",
        "{{ for p in posts }}{ p.meta.tags.first }{{ endfor }}",
        "{{ for p in posts }}{ p.title.x }{{ endfor }}",
        "{{ for p in posts }}{ p }{{ endfor }}",
        "{{ for p in posts }}{ p | json }{{ endfor }}",
        "{{ for p in posts }}{ p.title | date_iso }{{ endfor }}",
        "{{ for p in posts }}{{ if p == \"x\" }}{{ endif }}{{ endfor }}",
        "{{ for p in posts }}{{ for q in p }}{{ endfor }}{{ endfor }}",
        "{{ for p in posts by meta }}{{ endfor }}",
    };
    for (std::string_view const layout_text : layouts) {
        SCOPED_TRACE(layout_text);
        auto from_objects = render_standard(layout_text, post_objects());
        auto from_records = render_standard(layout_text, post_records());
        // Stops the test when just one form fails, so the branches below can read both texts or
        // both errors.
        ASSERT_EQ(from_objects.has_value(), from_records.has_value());
        if (from_objects)
            EXPECT_EQ(*from_records, *from_objects);
        else
            EXPECT_EQ(from_records.error().message, from_objects.error().message);
    }
    // The loop would also pass if both forms were wrong in the same way, so one result is pinned
    // to a fixed text.
    EXPECT_EQ(*render_standard("{{ for p in posts }}{ p.title }{{ endfor }}", post_records()), "BetaAlpha");
}
