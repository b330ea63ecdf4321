/*
 * Renders layouts against fixed value trees and compares the exact output or error. The early
 * tests use sample, the later ones blog, and most go through render_layout; tests about calls,
 * cancelling, printers or the template source set up a Registry themselves. Sourced extends that
 * with a table of texts that the registry asks for names it does not hold, and counts how often it
 * asks. Several tests also hold down limits on call depth, block nesting and running time, and the
 * rule that a failed render leaves the output string as it was.
 */
#include "helpers.h"
#include "support/try.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace {

using layout::Registry;
using layout::ValuePtr;
using namespace layout::testing;

// The context of the worked example: a page, one data file and the site configuration.
ValuePtr example_context()
{
    // Three separate roots, so the worked example can read a nested page member, loop over a list
    // two levels down and bind an object with a with block.
    return obj({
        {"page", obj({{"data", obj({{"title", str("Home")}})}, {"content", str("Hello")}, {"url", str("/")}})},
        {"data", obj({{"links", obj({{"items", arr({obj({{"name", str("One")}}), obj({{"name", str("Two")}})})}})}})},
        {"site", obj({{"config", obj({{"dist_dir", str("out")}})}})},
    });
}

// Scalars, containers and nulls for the behaviour tables below.
ValuePtr sample()
{
    // The names of all 17 keys appear, sorted by byte, in the messages for a missing root key, so
    // adding or renaming one here means changing those rows too. keyed has a member called 0, to
    // tell a key from an array index, and "a b" has a blank inside its name.
    return obj({
        {"title", str("<b>Hi</b>")},
        {"blank", str(" \t")},
        {"empty", str("")},
        {"none", layout::null_value()},
        {"yes", layout::make_value(true)},
        {"no", layout::make_value(false)},
        {"zero", layout::make_value(0)},
        {"seven", layout::make_value(-7)},
        {"items", arr({str("a"), str("b"), str("c")})},
        {"one", arr({str("only")})},
        {"nothing", arr({})},
        {"keyed", obj({{"0", str("zero key")}})},
        {"bare", obj({})},
        {"notes", str("noted")},
        {"a b", str("spaced")},
        {"x", str("X")},
        {"rows", arr({arr({str("p"), str("q")}), arr({str("r")})})},
    });
}

TEST(Render, WorkedExample)
{
    // The dash at the end of the for tag removes the line break and the two blanks before the if
    // tag, so each pass prints one line without an indent. The three line breaks after Two come
    // from the end of the loop body, from the line of endfor and from the line that held the
    // comment.
    std::string_view const layout = "Title: { page.data.title }\n"
                                    "{{ if page.content }}{ page.content }{{ else }}No content.{{ endif }}\n"
                                    "{{ for item in data.links.items -}}\n"
                                    "  {{ if @first }}First: {{ endif }}{ @index }. { item.name }\n"
                                    "{{ endfor }}\n"
                                    "{# not printed #}\n"
                                    "{{ with site.config as c }}Output goes to { c.dist_dir }.{{ endwith }}\n";
    auto rendered = render_layout(layout, example_context());
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    EXPECT_EQ(*rendered, "Title: Home\nHello\nFirst: 0. One\n1. Two\n\n\nOutput goes to out.\n");

    // The column is that of the step that failed, not of the tag: page starts at byte 9 and titel
    // at 14. The names offered are those of the page object, where the lookup stopped.
    auto misspelt = render_layout("Title: { page.titel }\n", example_context());
    ASSERT_FALSE(misspelt.has_value());
    EXPECT_EQ(misspelt.error().message,
              "Encountered rendering error on line 1, column 14. Reason: Failed to find value 'titel' from path "
              "'page.titel'. Available values at this level are 'content', 'data', 'url'");
}

// One row for each rule about values, conditions, loops, scopes and white space. In conditions
// null, false, 0, the empty string and the empty array count as false, while a string of blanks, a
// negative number and even an empty object count as true. An inner loop has its own @index, and
// the outer one is back in force after its endfor.
TEST(Render, ProducesExactOutput)
{
    struct Case {
        std::string_view name, layout, output;
    };
    // A dash trims only the text next to its tag, so a comment in between shields the text before
    // it, and the zero-width space is not trimmed because it is not white space. A backslash takes
    // away one brace: after an escaped {{ the second brace still opens a value tag, which gives
    // {X. Of two backslashes just the last is used up. The row with Unicode blanks is written in
    // pieces because a hex escape runs on over following hex digits and would swallow the e of
    // empty.
    Case const cases[] = {
        {"empty layout", "", ""},
        {"text without tags", "a } b\n\\x", "a } b\n\\x"},
        {"strings are not escaped", "{ title }", "<b>Hi</b>"},
        {"null prints nothing", "[{ none }]", "[]"},
        {"booleans and numbers", "{ yes } { no } { zero } { seven }", "true false 0 -7"},
        {"named formatter prints the same", "{ title | unescaped }", "<b>Hi</b>"},
        {"blanks round the bar belong to neither", "{title|unescaped}{\ttitle\t|\tunescaped\t}", "<b>Hi</b><b>Hi</b>"},
        {"blanks inside a path are part of the step", "{ a b }", "spaced"},
        {"index step", "{ items.0 }{ items.2 }", "ac"},
        {"index step on an object is a key", "{ keyed.0 }", "zero key"},
        {"nested index steps", "{ rows.1.0 }", "r"},
        // Conditions.
        {"blank string is true", "{{ if blank }}T{{ else }}F{{ endif }}", "T"},
        {"empty string is false", "{{ if empty }}T{{ else }}F{{ endif }}", "F"},
        {"null is false", "{{ if none }}T{{ else }}F{{ endif }}", "F"},
        {"empty array is false", "{{ if nothing }}T{{ else }}F{{ endif }}", "F"},
        {"empty object is true", "{{ if bare }}T{{ else }}F{{ endif }}", "T"},
        {"zero is false", "{{ if zero }}T{{ else }}F{{ endif }}{{ if seven }}T{{ endif }}", "FT"},
        {"booleans", "{{ if yes }}T{{ endif }}{{ if no }}T{{ else }}F{{ endif }}", "TF"},
        {"negated", "{{ if not empty }}T{{ endif }}{{ if not\ttitle }}T{{ else }}F{{ endif }}", "TF"},
        {"Unicode blanks inside tags",
         "{\xc2\xa0"
         "x\xe3\x80\x80|\xe2\x80\x83"
         "unescaped\r}{{\xc2\xa0"
         "if not\xc2\xa0"
         "empty\xc2\xa0}}T{{ endif }}",
         "XT"},
        {"notes is not negated", "{{ if notes }}{ notes }{{ endif }}", "noted"},
        {"condition on the root", "{{ if @root }}T{{ endif }}", "T"},
        {"a second else switches back",
         "{{ if yes }}1{{ else }}2{{ else }}3{{ endif }}|{{ if no }}1{{ else }}2{{ else }}3{{ endif }}", "13|2"},
        // Loops.
        {"loop in order", "{{ for i in items }}{ i }{{ endfor }}", "abc"},
        {"empty loop", "[{{ for i in nothing }}{ i }{{ endfor }}]", "[]"},
        {"loop keywords", "{{ for i in items }}{ @index }{ @first }{ @last };{{ endfor }}",
         "0truefalse;1falsefalse;2falsetrue;"},
        {"one element is first and last", "{{ for i in one }}{ @first } { @last }{{ endfor }}", "true true"},
        {"loop keywords as conditions",
         "{{ for i in items }}{{ if @index }},{{ endif }}{ i }{{ if @last }}.{{ endif }}{{ endfor }}", "a,b,c."},
        {"@first as condition", "{{ for i in items }}{{ if not @first }}-{{ endif }}{ i }{{ endfor }}", "a-b-c"},
        {"inner loop owns @index",
         "{{ for r in rows }}{{ for c in r }}{ @index }{ c }{{ endfor }}/{ @index };{{ endfor }}", "0p1q/0;0r/1;"},
        {"plain names are looked up at the root", "{{ for x in items }}{ x }{ title }{{ endfor }}",
         "a<b>Hi</b>b<b>Hi</b>c<b>Hi</b>"},
        {"scope shadows an outer scope", "{{ for x in items }}{{ for x in one }}{ x }{{ endfor }}{ x }{{ endfor }}",
         "onlyaonlybonlyc"},
        // Scopes.
        {"with shadows a root key", "{{ with items as title }}{ title.1 }{{ endwith }}{ x }", "bX"},
        {"scope value itself", "{{ with keyed as k }}{ k.0 }{{ endwith }}", "zero key"},
        {"with inside a loop keeps the loop keywords",
         "{{ for i in items }}{{ with one as o }}{ @index }{{ endwith }}{{ endfor }}", "012"},
        // Whitespace control and escapes.
        {"trim before", "a \n\t{- x }", "aX"},
        {"trim after", "{ x -} \n b", "Xb"},
        {"trim around a block tag", "a\n{{- if yes -}}\n b \n{{- endif }}", "ab"},
        {"comment trims its neighbours", "a  {#- note -#}\n  b", "ab"},
        {"lone dash trims both sides", "a  {#-#}  b", "ab"},
        {"neighbour tag is not trimmed", "a {#c#}{- x }", "a X"},
        {"text between tags is trimmed", "{ x } {- x }", "XX"},
        {"trimming takes Unicode white space", "a\xc2\xa0\xe3\x80\x80\n{- x -}\xe2\x80\xa8\xc2\x85\xe2\x80\x8a b",
         "aXb"},
        {"zero-width space is not white space", "\xe2\x80\x8b{- x -}\xe2\x80\x8b", "\xe2\x80\x8bX\xe2\x80\x8b"},
        {"escaped brace", "\\{ x }", "{ x }"},
        {"escaped brace before a block tag", "\\{{ x }", "{X"},
        {"escaped comment brace", "\\{# x #}", "{# x #}"},
        {"only the last backslash escapes", "\\\\{ x }", "\\{ x }"},
        {"backslash at the end", "end\\", "end\\"},
        {"escaped brace survives trimming", "{ x -}  \\{", "X{"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree is built for each row. Its cost is small, and no row can see what another
        // one did.
        auto rendered = render_layout(c.layout, sample());
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
        EXPECT_EQ(*rendered, c.output);
    }
}

// Covers failures that carry a line and column at the front of the message. Lookups point at the
// step that failed, loops over something that is no array at the last step of the path, and
// unknown formatters or templates at their name.
TEST(Render, FailsWithExactMessage)
{
    struct Case {
        std::string_view name, layout, message;
    };
    // The rows go on from here with the line number, which is why each message starts with a
    // digit.
    std::string const prefix = "Encountered rendering error on line ";
    // The available names are listed when the lookup stopped in an object, and the list is blank
    // for an empty one; arrays, strings and null get no list. A path that starts at a scope is
    // shown without the scope's name, so k.zero is reported as zero. An index too large for a
    // 64-bit integer is an ordinary failed lookup. Before a formatter, or as the value of a with
    // block, a loop keyword or @root is looked up as a plain key, and so it fails.
    Case const cases[] = {
        {"missing root key", "ab\n  { nope }",
         "2, column 4. Reason: Failed to find value 'nope' from path 'nope'. Available values at this level are "
         "'a b', 'bare', 'blank', 'empty', 'items', 'keyed', 'no', 'none', 'notes', 'nothing', 'one', 'rows', "
         "'seven', 'title', 'x', 'yes', 'zero'"},
        {"missing key in an empty object", "{ bare.x }",
         "1, column 7. Reason: Failed to find value 'x' from path 'bare.x'. Available values at this level are "},
        {"failure before the last step", "{ keyed.1.x }",
         "1, column 8. Reason: Failed to find value '1' from path 'keyed.1.x'. Available values at this level are '0'"},
        {"index beyond the end", "{ items.3 }", "1, column 8. Reason: Failed to find value '3' from path 'items.3'."},
        {"huge index", "{ items.99999999999999999999999 }",
         "1, column 8. Reason: Failed to find value '99999999999999999999999' from path 'items.99999999999999999999999'."},
        {"name step on an array", "{ items.first }",
         "1, column 8. Reason: Failed to find value 'first' from path 'items.first'."},
        {"step on a string", "{{ if title.x }}{{ endif }}",
         "1, column 12. Reason: Failed to find value 'x' from path 'title.x'."},
        {"step on null", "{ none.x }", "1, column 7. Reason: Failed to find value 'x' from path 'none.x'."},
        {"path from a scope leaves out its name", "{{ with keyed as k }}{ k.zero }{{ endwith }}",
         "1, column 25. Reason: Failed to find value 'zero' from path 'zero'. Available values at this level are '0'"},
        {"loop over an object", "{{ for i in keyed }}{{ endfor }}",
         "1, column 12. Reason: Expected an array for path 'keyed' but found a non-iterable value."},
        {"loop over a string", "{{ for i in rows.0.1 }}{{ endfor }}",
         "1, column 19. Reason: Expected an array for path 'rows.0.1' but found a non-iterable value."},
        {"loop over null", "{{ for i in none }}{{ endfor }}",
         "1, column 12. Reason: Expected an array for path 'none' but found a non-iterable value."},
        {"loop over the root object", "{{ for i in @root }}{{ endfor }}",
         "1, column 12. Reason: Expected an array for path '@root' but found a non-iterable value."},
        {"loop over a loop keyword", "{{ for i in items }}{{ for j in @index }}{{ endfor }}{{ endfor }}",
         "1, column 32. Reason: Expected an array for path '@index' but found a non-iterable value."},
        {"unknown formatter", "{ title | missing }",
         "1, column 10. Reason: Tried to call an unknown formatter 'missing'"},
        {"lookup comes before the formatter", "{ nope | missing }",
         "1, column 2. Reason: Failed to find value 'nope' from path 'nope'. Available values at this level are "
         "'a b', 'bare', 'blank', 'empty', 'items', 'keyed', 'no', 'none', 'notes', 'nothing', 'one', 'rows', "
         "'seven', 'title', 'x', 'yes', 'zero'"},
        {"unknown template", "x{{ call  other with title }}",
         "1, column 10. Reason: Tried to call an unknown template 'other'"},
        {"keyword is a plain name for a formatter", "{{ for i in one }}{ @index | unescaped }{{ endfor }}",
         "1, column 20. Reason: Failed to find value '@index' from path '@index'. Available values at this level are "
         "'a b', 'bare', 'blank', 'empty', 'items', 'keyed', 'no', 'none', 'notes', 'nothing', 'one', 'rows', 'seven', 'title', 'x', 'yes', 'zero'"},
        {"keyword is a plain name for with", "{{ with @root as r }}{{ endwith }}",
         "1, column 8. Reason: Failed to find value '@root' from path '@root'. Available values at this level are "
         "'a b', 'bare', 'blank', 'empty', 'items', 'keyed', 'no', 'none', 'notes', 'nothing', 'one', 'rows', 'seven', 'title', 'x', 'yes', 'zero'"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = render_layout(c.layout, sample());
        ASSERT_FALSE(rendered.has_value());
        // The whole text is compared, so even the blank after an empty list of names counts.
        EXPECT_EQ(rendered.error().message, prefix + std::string(c.message));
    }
}

// Shows which errors come without a position in their text. Printing a container by a plain
// insertion and using a loop keyword outside a loop give the bare reason, while a formatter called
// by name wraps it and adds the position of the tag.
TEST(Render, PlainAndWrappedFailures)
{
    struct Case {
        std::string_view name, layout, message;
    };
    // All three loop keywords share the message about @index, so the rows for @last and @first
    // expect that word too. @first after an endfor shows that the keywords end with their loop. In
    // the last row the column is 1, the place of the opening brace, and not that of the
    // formatter's name.
    Case const cases[] = {
        {"printing an object", "{ keyed }", "Expected a printable value but found array or object."},
        {"printing an array", "x\n{ items }", "Expected a printable value but found array or object."},
        {"printing the root", "{ @root }", "Expected a printable value but found array or object."},
        {"@index outside a loop", "{ @index }", "Used @index outside of a foreach block."},
        {"@last outside a loop", "{{ if @last }}{{ endif }}", "Used @index outside of a foreach block."},
        {"@first after its loop", "{{ for i in one }}{{ endfor }}{ @first }",
         "Used @index outside of a foreach block."},
        {"array given to the formatter by name", "ab\n {  items | unescaped }",
         "Call to value formatter \"unescaped\" on line 2, column 1 failed. Reason: Expected a printable value but found array or object."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = render_layout(c.layout, sample());
        ASSERT_FALSE(rendered.has_value());
        EXPECT_EQ(rendered.error().message, c.message);
    }
}

TEST(Render, CallsAnotherTemplateWithAFreshScope)
{
    // The caller passes keyed as the new root, so { 0 } in the callee finds the member called 0.
    // The call stands in a loop over three items and prints the same text on each pass.
    Registry registry;
    registry.add_template("outer", *layout::compile("{{ for i in items }}[{{ call inner with keyed }}]{{ endfor }}"));
    registry.add_template("inner", *layout::compile("{ 0 }"));
    auto rendered = registry.render("outer", sample());
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    EXPECT_EQ(*rendered, "[zero key][zero key][zero key]");

    // The caller's loop scope is gone inside the callee, and the inner message is kept whole.
    registry.add_template("inner", *layout::compile("\n  { i }"));
    auto failed = registry.render("outer", sample());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message,
              "Call to sub-template \"inner\" on line 1, column 21 failed. Reason: Encountered rendering "
              "error on line 2, column 4. Reason: Failed to find value 'i' from path 'i'. Available "
              "values at this level are '0'");

    // A callee's root is the value passed, so @root may well be an array there.
    registry.add_template("list", *layout::compile("{{ for i in @root }}{ i }{{ endfor }}"));
    registry.add_template("outer", *layout::compile("{{ call list with items }}"));
    auto listed = registry.render("outer", sample());
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    EXPECT_EQ(*listed, "abc");

    // The unknown name comes from the program and not from a tag, so the message has no line or
    // column.
    auto unknown = registry.render("nowhere", sample());
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "Tried to call an unknown template 'nowhere'");
}

TEST(Render, SelfCallStopsAtTheDepthBound)
{
    // A chain deeper than the bound, so only the bound can end the recursion.
    ValuePtr chain = obj({});
    // Each pass wraps the chain in one more object. Every call of self steps into a, so 1000
    // levels leave data to go on with far beyond the bound.
    for (int i = 0; i < 1000; ++i)
        chain = obj({{"a", chain}});
    Registry registry;
    registry.add_template("self", *layout::compile("-{{ call self with a }}"));
    // Every level prints a dash before its call, so there is output to undo when the innermost
    // call fails. The text already in the string has to survive that.
    std::string out = "kept";
    auto rendered = registry.render("self", chain, out);
    ASSERT_FALSE(rendered.has_value());
    EXPECT_EQ(out, "kept");

    std::string expected;
    // Each of the 64 calls that went through adds one wrapper, and the refused one adds the reason
    // at the end. The loop follows max_call_depth, but the final text spells out 64, so changing
    // the bound means changing that text as well.
    for (std::size_t i = 0; i < layout::max_call_depth; ++i)
        expected += "Call to sub-template \"self\" on line 1, column 1 failed. Reason: ";
    expected +=
        "Encountered rendering error on line 1, column 9. Reason: Tried to call template 'self' deeper than 64 nested calls";
    EXPECT_EQ(rendered.error().message, expected);
    // The code and the subject are those of the innermost error, although 64 wrappers were added
    // to the message on the way out.
    EXPECT_EQ(rendered.error().code, layout::TemplateCode::CallTooDeep);
    EXPECT_EQ(rendered.error().subject, "self");
    EXPECT_EQ(rendered.error().origin, "self");

    // A recursion that ends by itself within the bound renders.
    registry.add_template("tree",
                          *layout::compile("({{ for c in kids }}{ c.name }{{ call tree with c }}{{ endfor }})"));
    // The leaf has an empty list of kids, which is what ends the recursion. The same node is used
    // three times in the tree, which is fine because values are shared and not changed.
    ValuePtr const leaf = obj({{"name", str("c")}, {"kids", arr({})}});
    auto tree =
        registry.render("tree", obj({{"kids", arr({obj({{"name", str("a")}, {"kids", arr({leaf, leaf})}}), leaf})}}));
    ASSERT_TRUE(tree.has_value()) << tree.error().message;
    // The root prints its brackets round two kids. The first is a, whose own brackets hold two
    // leaves, each printed as c(); the second is another leaf.
    EXPECT_EQ(*tree, "(a(c()c())c())");
}

TEST(Render, StopsWhenCancelled)
{
    // The registry is given a pointer to the flag, so the flag is declared first and outlives it.
    // It is atomic because another thread sets it in the last part of the test.
    std::atomic<bool> cancel{false};
    Registry registry;
    registry.set_cancel(&cancel);
    registry.add_template("loop", *layout::compile("{{ for i in items }}{ i }{{ endfor }}"));
    registry.add_template("call", *layout::compile("[{{ call loop with @root }}]"));
    EXPECT_EQ(registry.render("call", sample()).value_or("failed"), "[abc]");

    cancel = true;
    // With the flag already set, a render fails with the same code whether the loop is in the
    // template itself or in one it calls, and the output stays untouched.
    for (std::string_view name : {"loop", "call"}) {
        std::string out = "kept";
        auto rendered = registry.render(name, sample(), out);
        ASSERT_FALSE(rendered.has_value());
        EXPECT_EQ(rendered.error().code, layout::TemplateCode::Cancelled);
        EXPECT_EQ(out, "kept");
    }

    // A render that would run for ages ends once another thread sets the flag.
    cancel = false;
    // Eight nested loops over 100 elements make 100^8, or 10^16, passes. No machine gets through
    // that during a test, so the render can only return because the flag is seen in mid-run.
    layout::Array wide;
    for (int i = 0; i < 100; ++i)
        wide.push_back(str("x"));
    std::string nested, closing;
    // Each level gets its own variable name, v0 to v7, and looks up wide at the root, since no
    // scope is called that.
    for (int depth = 0; depth < 8; ++depth) {
        nested += "{{ for v" + std::to_string(depth) + " in wide }}";
        closing += "{{ endfor }}";
    }
    registry.add_template("forever", *layout::compile(nested + "." + closing));
    // The pause gives the render time to get going. Should the flag be set before it starts, the
    // result is the same, as the cases above show.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        cancel = true;
    });
    auto endless = registry.render("forever", obj({{"wide", layout::make_value(std::move(wide))}}));
    // The join has to come before the assertions. ASSERT_FALSE returns from the test when it
    // fails, and destroying a thread that has not been joined ends the program.
    stopper.join();
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().code, layout::TemplateCode::Cancelled);
}

TEST(Render, AppendsAndLeavesOutputAloneOnFailure)
{
    Registry registry;
    registry.add_template("ok", *layout::compile("{ x }"));
    // Two insertions succeed before the third fails, so the render has something to take back.
    registry.add_template("bad", *layout::compile("{ x }{ x }{ nope }"));
    std::string out = "before:";
    ASSERT_TRUE(registry.render("ok", sample(), out).has_value());
    EXPECT_EQ(out, "before:X");
    EXPECT_FALSE(registry.render("bad", sample(), out).has_value());
    // Only what the failed render added is gone. The text from the successful one before it is
    // still there, so the output is cut back to its earlier length and not emptied.
    EXPECT_EQ(out, "before:X");
}

TEST(Render, DefaultFormatterServesPlainInsertionsOnly)
{
    Registry registry;
    registry.add_formatter("unescaped", layout::print_unescaped);
    // The brackets make visible which insertions pass through the default formatter. It hands on
    // the result of the inner printer, so an error from there would still reach the render.
    registry.set_default_formatter([](layout::Value const& value, std::string& out) -> layout::Result<void> {
        out += '[';
        auto printed = layout::print_unescaped(value, out);
        out += ']';
        return printed;
    });
    registry.add_template("page",
                          *layout::compile("{ x }{ x | unescaped }{{ for i in one }}{ @index }{ @last }{{ endfor }}"));
    auto rendered = registry.render("page", sample());
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    // The insertion that names a formatter has no brackets. @index and @last have them, so loop
    // keywords are printed by the default formatter like any other plain insertion; the list has
    // one element, which makes @last true.
    EXPECT_EQ(*rendered, "[X]X[0][true]");
}

TEST(Render, DefaultPrinterTakesItsContextAndYieldsToALaterFormatter)
{
    // The count sits outside the registry, which gets a bare pointer to it, so it has to live as
    // long as the registry may print.
    struct Count {
        int printed = 0;
    } count;
    // A lambda without captures can be turned into a plain function pointer, so its state has to
    // come in through the context argument. The count goes up before the printing is tried, and
    // TRY_VOID leaves on an error before the closing bracket is added.
    auto counted = [](void* context, layout::Value const& value, std::string& out) -> layout::Result<void> {
        ++static_cast<Count*>(context)->printed;
        out += '<';
        TRY_VOID(layout::print_unescaped(value, out));
        out += '>';
        return {};
    };
    Registry registry;
    registry.add_formatter("unescaped", layout::print_unescaped);
    registry.set_default_printer(layout::Printer{counted, &count});
    registry.add_template("page", *layout::compile("{ x }{ x | unescaped }{{ for i in one }}{ @index }{{ endfor }}"));
    registry.add_template("bad", *layout::compile("a\n  { one }"));
    auto rendered = registry.render("page", sample());
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    EXPECT_EQ(*rendered, "<X>X<0>");
    // Three things are printed, but the one that names its formatter bypasses the default printer
    // and is not counted.
    EXPECT_EQ(count.printed, 2);

    // A printer's failure is placed at the tag, as the default formatter's is.
    auto failed = registry.render("bad", sample());
    ASSERT_FALSE(failed.has_value());
    // The same layout goes through render_layout, which sets a default formatter in place of a
    // printer, and both ways must give the same message and the same position.
    auto formatted = layout::testing::render_layout("a\n  { one }", sample());
    ASSERT_FALSE(formatted.has_value());
    EXPECT_EQ(failed.error().message, formatted.error().message);
    EXPECT_EQ(failed.error().position, formatted.error().position);

    // Setting a default formatter replaces the printer. The count of 3 is made up of the two
    // prints of the first render and the failed attempt in bad, so the render after this line
    // added nothing.
    registry.set_default_formatter(layout::print_unescaped);
    rendered = registry.render("page", sample());
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    EXPECT_EQ(*rendered, "XX0");
    EXPECT_EQ(count.printed, 3);
}

TEST(Render, DeepNestingRendersWithoutRecursion)
{
    // At this depth a renderer that used a stack frame for each open block would be likely to
    // overflow its stack.
    constexpr int depth = 100000;
    struct Case {
        std::string_view name, open, close;
        std::string_view output;
    };
    // The loops run over a list with a single element, so 100000 of them still make one pass. With
    // two elements the innermost body would run 2^100000 times.
    Case const cases[] = {
        {"ifs", "{{ if x }}", "{{ endif }}", "X"},
        {"fors", "{{ for i in one }}", "{{ endfor }}", "X"},
        {"withs", "{{ with one as o }}", "{{ endwith }}", "X"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // All the blocks are opened, the one insertion is placed in the middle, and then as many
        // are closed, so the expected output is a single X at any depth.
        for (int i = 0; i < depth; ++i)
            text += c.open;
        text += "{ x }";
        for (int i = 0; i < depth; ++i)
            text += c.close;
        auto rendered = render_layout(text, sample());
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
        EXPECT_EQ(*rendered, c.output);
    }
}

}  // namespace

namespace {

// Posts with dates, some equal, for ordered loops and comparisons.
ValuePtr blog()
{
    // Builds a post whose date is nested under meta, so ordering has to follow a path of two
    // steps. The date is passed as a value and not as text, which lets odd put an array in its
    // place.
    auto post = [](char const* title, ValuePtr date) {
        return obj({{"title", str(title)},
                    {"meta", obj({{"date", std::move(date)}})},
                    {"url", str(std::string("/") + title)}});
    };
    // b and e share a date, to show what happens to equal keys. gappy has an element with no meta
    // and odd one whose date is an array, both at index 1, for the failing orders. page has the
    // same url as post a, so that comparisons find exactly one match.
    return obj({
        {"posts",
         arr({post("b", str("2026-02")), post("a", str("2026-03")), post("c", str("2026-01")),
              post("e", str("2026-02"))})},
        {"same", arr({post("x", str("d")), post("y", str("d")), post("z", str("d"))})},
        {"gappy", arr({post("x", str("1")), obj({{"title", str("y")}}), post("z", str("2"))})},
        {"odd", arr({post("x", str("1")), post("y", arr({}))})},
        {"bytes",
         arr({post("upper", str("B")), post("lower", str("a")), post("accent", str("\xc3\xa9")),
              post("empty", str(""))})},
        {"nothing", arr({})},
        {"page", obj({{"url", str("/a")}, {"none", layout::null_value()}})},
        {"flag", layout::make_value(true)},
    });
}

// Checks that the order changes which element comes when, but nothing else about the loop: @index,
// @first and @last count in the new order, and a loop without by still follows the array.
TEST(Render, OrderedLoops)
{
    struct Case {
        std::string_view name, layout, output;
    };
    // Equal keys keep their array order in both directions. Descending gives a, b, e, c; simply
    // reversing the ascending c, b, e, a would put e before b. Keys are compared byte by byte, so
    // the empty string comes first, then B (0x42), a (0x61) and é (0xC3). An ordering path is not
    // looked up for an empty array, which is why the row with a missing key still renders. It
    // starts at the element, even when a scope has the name of its first step.
    Case const cases[] = {
        {"ascending", "{{ for p in posts by meta.date }}{ p.title }{{ endfor }}", "cbea"},
        {"ascending by name", "{{ for p in posts by meta.date ascending }}{ p.title }{{ endfor }}", "cbea"},
        {"descending keeps equal keys in array order",
         "{{ for p in posts by meta.date descending }}{ p.title }{{ endfor }}", "abec"},
        {"all keys equal", "{{ for p in same by meta.date descending }}{ p.title }{{ endfor }}", "xyz"},
        {"byte order", "{{ for p in bytes by meta.date }}{ p.title },{{ endfor }}", "empty,upper,lower,accent,"},
        {"keywords follow the new order",
         "{{ for p in posts by meta.date descending }}{ @index }{ p.title }{{ if @first }}F{{ endif }}{{ if @last }}L{{ endif }};{{ endfor }}",
         "0aF;1b;2e;3cL;"},
        {"empty array", "[{{ for p in nothing by meta.date }}{ p.title }{{ endfor }}]", "[]"},
        {"key checked only when ordering", "[{{ for p in nothing by missing }}{{ endfor }}]", "[]"},
        {"nested ordered loops",
         "{{ for p in posts by title descending }}{{ for q in same by title descending }}{{ if @first }}{ p.title }{{ endif }}{ q.title }{{ endfor }};{{ endfor }}",
         "ezyx;czyx;bzyx;azyx;"},
        {"the key is read from the element, not a scope",
         "{{ with posts as meta }}{{ for p in same by meta.date }}{ p.title }{{ endfor }}{{ endwith }}", "xyz"},
        {"a plain loop is unchanged", "{{ for p in posts }}{ p.title }{{ endfor }}", "bace"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = render_layout(c.layout, blog());
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
        EXPECT_EQ(*rendered, c.output);
    }
}

// Compares strings and null by == and !=. Null equals null and nothing else, not even the empty
// string, and a leading not turns round the result of the whole comparison, not of its left side.
TEST(Render, Comparisons)
{
    struct Case {
        std::string_view name, layout, output;
    };
    // Blanks round the operator may be left out, and an operator inside quotes is part of the
    // text. In the row about null the first two conditions hold and the third does not, which
    // gives 12. The output never is a marker and not a text to expect: it picks out the row whose
    // comparison has to fail.
    Case const cases[] = {
        {"path against a literal",
         "{{ if page.url == \"/a\" }}T{{ else }}F{{ endif }}{{ if page.url != \"/a\" }}T{{ else }}F{{ endif }}", "TF"},
        {"two paths",
         "{{ for p in posts }}{{ if p.url == page.url }}[{ p.title }]{{ else }}{ p.title }{{ endif }}{{ endfor }}",
         "b[a]ce"},
        {"skip the current one", "{{ for p in posts }}{{ if p.url != page.url }}{ p.title }{{ endif }}{{ endfor }}",
         "bce"},
        {"literal on the left, no blanks", "{{ if \"/a\"==page.url }}T{{ endif }}", "T"},
        {"not inverts a comparison", "{{ if not page.url == \"/a\" }}T{{ else }}F{{ endif }}", "F"},
        {"null equals null only",
         "{{ if page.none == page.none }}1{{ endif }}{{ if page.none != page.url }}2{{ endif }}{{ if page.none == \"\" }}3{{ endif }}",
         "12"},
        {"empty literal", "{{ if \"\" == \"\" }}T{{ endif }}", "T"},
        {"operators inside a literal are text", "{{ if \"a == b\" == \"a == b\" }}T{{ endif }}", "T"},
        {"byte-wise, so case counts", "{{ if \"A\" == \"a\" }}T{{ else }}F{{ endif }}", "F"},
        {"loop keywords as operands stay keywords", "{{ for p in same }}{{ if @root == @root }}{{ endif }}{{ endfor }}",
         "never"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = render_layout(c.layout, blog());
        // The marked row compares @root with itself. It fails even so, because an object is not
        // allowed as an operand, and the message shows that @root was taken as the keyword and not
        // as a key. The loop tag is 19 bytes long, which puts @root at column 25.
        if (c.output == "never") {
            ASSERT_FALSE(rendered.has_value());
            EXPECT_EQ(rendered.error().message,
                      "Encountered rendering error on line 1, column 25. Reason: Expected a string or null "
                      "to compare, but '@root' is an object.");
            continue;
        }
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
        EXPECT_EQ(*rendered, c.output);
    }
}

TEST(Render, MalformedFormsInPartsThatNeverRunStillBuild)
{
    // page.none is null, so the branch with both malformed tags is skipped. They compile because
    // an incomplete comparison or order is taken as a plain path, and a path is not looked up
    // until the render reaches it.
    auto rendered = render_layout(
        "{{ if page.none }}{{ if page.url == }}{{ endif }}{{ for p in posts by @index }}{{ endfor }}{{ endif }}ok",
        blog());
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    EXPECT_EQ(*rendered, "ok");
}

// A key that holds " by ", " == " or " != " named a value before these forms existed: it keeps
// that meaning, so a template that rendered before renders the same.
TEST(Render, KeysThatLookLikeTheNewFormsKeepTheirMeaning)
{
    // Each odd key stands beside the plain one it could be confused with, and the two give
    // different results. If the condition were read as a comparison, page.url would equal /a and
    // print T; the key of that name holds an empty string and prints F.
    ValuePtr root = obj({
        {"posts", arr({obj({{"t", str("b")}}), obj({{"t", str("a")}})})},
        {"posts by t", arr({obj({{"t", str("x")}}), obj({{"t", str("y")}})})},
        {"page", obj({{"url == \"/a\"", str("")}, {"url", str("/a")}})},
    });
    struct Case {
        std::string_view name, layout, output;
    };
    // The whole text is tried as a path first, and only when that finds nothing is it split at the
    // operator or at by. The second row adds descending, which no key contains, so it falls back
    // to ordering posts by t and prints ba.
    Case const cases[] = {
        {"a loop over a key with \" by \"", "{{ for p in posts by t }}{ p.t }{{ endfor }}", "xy"},
        {"a loop whose whole text names nothing is ordered", "{{ for p in posts by t descending }}{ p.t }{{ endfor }}",
         "ba"},
        {"a condition on a key with \" == \"", "{{ if page.url == \"/a\" }}T{{ else }}F{{ endif }}", "F"},
        {"a comparison whose whole text names nothing", "{{ if page.url != \"/a\" }}T{{ else }}F{{ endif }}", "F"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = render_layout(c.layout, root);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
        EXPECT_EQ(*rendered, c.output);
    }
}

// Separates two groups: well-formed orders and comparisons that meet a value they cannot use, and
// malformed ones, which are looked up as one long path and so fail with the ordinary lookup
// message.
TEST(Render, OrderAndComparisonFailures)
{
    struct Case {
        std::string_view name, layout, message;
    };
    // For an element that cannot be ordered, the column is that of the key's path and the index is
    // the element's place in the array, from 0. For a comparison it is that of the operand at
    // fault: in page.url != page the right side starts at byte 18. In the malformed rows the
    // operator becomes part of a step, so page.url == is looked up in page as the key "url ==".
    Case const cases[] = {
        {"element without the key", "\n  {{ for p in gappy by meta.date }}{{ endfor }}",
         "Encountered rendering error on line 2, column 23. Reason: Cannot order 'gappy' by 'meta.date': the element at index 1 has no string there."},
        {"key that is not a string", "{{ for p in odd by meta.date descending }}{{ endfor }}",
         "Encountered rendering error on line 1, column 19. Reason: Cannot order 'odd' by 'meta.date': the element at index 1 has no string there."},
        {"source still must be an array", "{{ for p in page by url }}{{ endfor }}",
         "Encountered rendering error on line 1, column 12. Reason: Expected an array for path 'page' but found a non-iterable value."},
        {"comparing a boolean", "{{ if flag == \"true\" }}{{ endif }}",
         "Encountered rendering error on line 1, column 6. Reason: Expected a string or null to compare, but 'flag' is a boolean."},
        {"comparing an object on the right", "{{ if page.url != page }}{{ endif }}",
         "Encountered rendering error on line 1, column 18. Reason: Expected a string or null to compare, but 'page' is an object."},
        {"comparing an array", "{{ if posts == posts }}{{ endif }}",
         "Encountered rendering error on line 1, column 6. Reason: Expected a string or null to compare, but 'posts' is an array."},
        {"comparing @index", "{{ for p in same }}{{ if @index == \"0\" }}{{ endif }}{{ endfor }}",
         "Encountered rendering error on line 1, column 25. Reason: Expected a string or null to compare, but '@index' is a number."},
        {"missing operand path", "{{ if page.nope == \"x\" }}{{ endif }}",
         "Encountered rendering error on line 1, column 11. Reason: Failed to find value 'nope' from path 'page.nope'. Available values at this level are 'none', 'url'"},
        {"keyword outside a loop", "{{ if \"x\" == @first }}{{ endif }}", "Used @index outside of a foreach block."},
        // Malformed comparisons and orders keep the meaning and the message they always had.
        {"comparison without a right side", "{{ if page.url == }}{{ endif }}",
         "Encountered rendering error on line 1, column 11. Reason: Failed to find value 'url ==' from path 'page.url =='. Available values at this level are 'none', 'url'"},
        {"string left open", "{{ if page.url != \"/ }}{{ endif }}",
         "Encountered rendering error on line 1, column 11. Reason: Failed to find value 'url != \"/' from path 'page.url != \"/'. Available values at this level are 'none', 'url'"},
        {"quote inside a string", "{{ if page.url == \"a\"b\" }}{{ endif }}",
         "Encountered rendering error on line 1, column 11. Reason: Failed to find value 'url == \"a\"b\"' from path 'page.url == \"a\"b\"'. Available values at this level are 'none', 'url'"},
        {"ordering by a loop keyword", "{{ for p in page.posts by @index }}{{ endfor }}",
         "Encountered rendering error on line 1, column 17. Reason: Failed to find value 'posts by @index' from path 'page.posts by @index'. Available values at this level are 'none', 'url'"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = render_layout(c.layout, blog());
        ASSERT_FALSE(rendered.has_value());
        EXPECT_EQ(rendered.error().message, c.message);
    }
}

// A registry whose calls to unregistered names are served from a table, counting the reads.
using Files = std::map<std::string, std::string, std::less<>>;

// std::less<> lets the maps be searched with a string_view without making a string first. The
// registry calls back into files and reads while it renders, so all three belong to one object.
struct Sourced {
    Files files;
    std::map<std::string, int, std::less<>> reads;
    Registry registry;

    explicit Sourced(Files texts) : files(std::move(texts))
    {
        registry.add_formatter("unescaped", layout::print_unescaped);
        // The three kinds of answer mean different things: a text is compiled and rendered,
        // nullopt means there is no such template, and an error means that it could not be read.
        // The registry is expected to report the last two differently.
        registry.set_template_source([this](std::string_view name) -> layout::Result<std::optional<std::string>> {
            // Counted before the name is looked up, so requests for missing and unreadable names
            // are included.
            ++reads[std::string(name)];
            if (name == "unreadable")
                return std::unexpected(layout::TemplateError{"I/O error: Permission denied (os error 13)"});
            auto const found = files.find(name);
            if (found == files.end())
                return std::nullopt;
            return found->second;
        });
    }
    // The lambda holds this, so a copy's registry would still call the first object. Declaring the
    // copy constructor also keeps the compiler from adding a move constructor.
    Sourced(Sourced const&) = delete;  // the source refers to this object
    layout::Result<std::string> render(std::string_view layout, ValuePtr const& root)
    {
        // Stores the layout as page, in place of the one from an earlier call, and renders it. The
        // source is therefore asked about the names that the layout calls, not about the page
        // itself. The layout has to compile, since the result is used without a test.
        registry.add_template("page", *layout::compile(layout));
        return registry.render("page", root);
    }
};

// Every render asks the source again; the compiled form is kept only while the text is the same.
TEST(Render, CalledLayoutsAreReadEveryRenderAndRecompiledWhenChanged)
{
    // Four renders follow: two with the same text, one after the text has changed and one after it
    // was removed. The change and the removal both take effect at once.
    Sourced sourced(Files{{"part", "one"}});
    ValuePtr const root = obj({});
    EXPECT_EQ(sourced.render("{{ call part with @root }}", root).value_or("failed"), "one");
    EXPECT_EQ(sourced.render("{{ call part with @root }}", root).value_or("failed"), "one");
    sourced.files["part"] = "two";
    EXPECT_EQ(sourced.render("{{ call part with @root }}", root).value_or("failed"), "two");
    sourced.files.erase("part");
    EXPECT_EQ(sourced.render("{{ call part with @root }}", root).error().message,
              "Encountered rendering error on line 1, column 8. Reason: Tried to call an unknown template 'part'");
    // One read per render, including the last, where nothing was found.
    EXPECT_EQ(sourced.reads["part"], 4);
}

TEST(Render, CallsTemplatesFromTheSource)
{
    struct Case {
        std::string_view name, layout, result;
    };
    Case const cases[] = {
        {"header and footer", "{{ call header with @root }}|{{ call footer with page }}", "<h>/a</h>|/a."},
        {"names may hold slashes", "{{ call parts/title with posts.0 }}", "b"},
        {"nested two deep", "{{ call list with posts }}", "(b)(a)(c)(e)"},
        {"read once however often called", "{{ for p in posts }}{{ call parts/title with p }}{{ endfor }}", "bace"},
        {"a registered name comes first", "{{ call page with page.none }}", "never"},
        {"no such file", "{{ call missing with page }}",
         "Encountered rendering error on line 1, column 8. Reason: Tried to call an unknown template 'missing'"},
        {"compile error inside", "x\n {{ call broken with page }}",
         "Call to sub-template \"broken\" on line 2, column 1 failed. Reason: Failed to parse the template (line 2, column 3). "
         "Reason: Unknown block type 'fi'"},
        {"render error inside", "{{ call footer with posts }}",
         "Call to sub-template \"footer\" on line 1, column 0 failed. Reason: Encountered rendering error on line 1, column 2. "
         "Reason: Failed to find value 'url' from path 'url'."},
        {"unreadable", "{{ call unreadable with page }}",
         "Call to sub-template \"unreadable\" on line 1, column 0 failed. Reason: I/O error: Permission denied (os error 13)"},
        {"@root is the caller's root", "{{ with posts.1 as p }}{{ call parts/title with p }}{{ endwith }}", "a"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new table and new counts. page is in the table as well as in the
        // registry, so a read of it would show that the registered template had not been
        // preferred.
        Sourced sourced(Files{
            {"header", "<h>{ page.url }</h>"},
            {"footer", "{ url }."},
            {"parts/title", "{ title }"},
            {"list", "{{ for p in @root }}({{ call parts/title with p }}){{ endfor }}"},
            {"broken", "ok\n{{ fi }}"},
            {"page", "never read"},
        });
        auto rendered = sourced.render(c.layout, blog());
        if (c.result == "never") {
            // The page calls itself: the source is not asked for a name the registry holds.
            ASSERT_FALSE(rendered.has_value());
            // The page calls itself with null as its root, and looking up page there fails. What
            // matters is that the source was not asked.
            EXPECT_EQ(sourced.reads.count("page"), 0u);
            continue;
        }
        if (rendered)
            EXPECT_EQ(*rendered, c.result);
        else
            EXPECT_EQ(rendered.error().message, c.result);
        // Holds for each name the row used, however often it was called: the title part is called
        // four times in the loop over posts and is still read once.
        for (auto const& [name, count] : sourced.reads)
            EXPECT_EQ(count, 1) << name;
    }
}

TEST(Render, CallChainThroughTheSourceStopsAtTheDepthBound)
{
    // As in the self-call test, the data goes deeper than the bound, so running out of data cannot
    // be what ends the recursion.
    ValuePtr chain = obj({});
    for (int i = 0; i < 1000; ++i)
        chain = obj({{"a", chain}});
    // Two templates that call each other show that the bound counts all nested calls together and
    // not the calls of one name.
    Sourced sourced(Files{{"ping", "{{ call pong with a }}"}, {"pong", "{{ call ping with a }}"}});
    auto rendered = sourced.render("{{ call ping with a }}", chain);
    ASSERT_FALSE(rendered.has_value());
    std::string const& message = rendered.error().message;
    EXPECT_TRUE(message.starts_with(
        "Call to sub-template \"ping\" on line 1, column 0 failed. Reason: Call to sub-template \"pong\""))
        << message;
    // The page's call of ping is the first, pong is the second, and so on in turn, so the 64th is
    // pong and the 65th, which is refused, is ping. Hence the name in the last part of the
    // message.
    EXPECT_TRUE(message.ends_with(
        "Reason: Encountered rendering error on line 1, column 8. Reason: Tried to call template 'ping' "
        "deeper than 64 nested calls"))
        << message;
    // More than sixty calls were made, yet each text was read once, because a render keeps what it
    // has read.
    EXPECT_EQ(sourced.reads["ping"], 1);
    EXPECT_EQ(sourced.reads["pong"], 1);

    // The cache lives for one render: a second render reads again.
    ASSERT_FALSE(sourced.registry.render("page", chain).has_value());
    EXPECT_EQ(sourced.reads["ping"], 2);
}

// Checks the position stored in the error, which counts differently from the column in the message
// text. Both line and column start at 1 here, and the column counts characters, where the message
// counts bytes from 0.
TEST(Render, ErrorsCarryTheirPosition)
{
    struct Case {
        std::string_view name, layout;
        std::size_t line, column;
    };
    // The row with two é before a call tells the two apart: the tag starts at byte 4, but it is
    // the third character, so the expected column is 3. That row also shows that an error in a
    // called template is placed at the call, although the fault is on the third line of footer.
    Case const cases[] = {
        {"lookup, at the step", "ab\n  \xc3\xa9{ page.nope }", 2, 11},
        {"not iterable, at the last step", "{{ for p in page.url }}{{ endfor }}", 1, 18},
        {"printing an object, at the tag", "x\xc3\xa9{ page }", 1, 3},
        {"keyword outside a loop", "{{ if @last }}{{ endif }}", 1, 7},
        {"unknown formatter, at its name", "{ page.url | nope }", 1, 14},
        {"formatter failure, at the tag", "  { page | unescaped }", 1, 3},
        {"inner error, at the outer call", "\xc3\xa9\xc3\xa9{{ call footer with posts }}", 1, 3},
        {"compile error", "\n\xc3\xa9 {{ endfor }}", 2, 6},
        {"unclosed block, at its keyword", "\xc3\xa9{{ if flag }}", 1, 5},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Sourced sourced(Files{{"footer", "\n\n{ url }"}});
        // Sourced::render takes a layout that compiles, so the rows with compile errors are sorted
        // out first and their error goes into the same kind of result.
        auto compiled = layout::compile(c.layout);
        auto rendered = compiled ? sourced.render(c.layout, blog()) : std::unexpected(compiled.error());
        ASSERT_FALSE(rendered.has_value());
        // The extra parentheses keep the macro from taking the comma inside the braces as the end
        // of an argument.
        EXPECT_EQ(rendered.error().position, (support::TextPosition{c.line, c.column})) << rendered.error().message;
    }
}

}  // namespace
