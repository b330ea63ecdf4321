/*
 * Pins down what compile accepts, what it rejects and how it words and classifies each failure.
 * Most tests run a table of layouts through one loop, with SCOPED_TRACE naming the row that fails.
 * The message tests compare whole strings, so any change to wording or to the way positions are
 * counted shows up here. The last test goes on to render its layouts, because its table mixes
 * errors found while compiling with errors found while rendering.
 */
#include "helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using layout::compile;

TEST(Compile, EmptyAndPlainText)
{
    auto empty = compile("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->instructions.empty());

    // A closing brace with no opening one is ordinary text, so the whole input, line break
    // included, ends up in a single Literal.
    auto plain = compile("no tags } here\n");
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(plain->instructions.size(), 1u);
    EXPECT_EQ(std::get<layout::detail::Literal>(plain->instructions[0]).text, "no tags } here\n");

    // A comment leaves nothing, so an all-comment layout is empty too.
    auto comment = compile("{# just this #}");
    ASSERT_TRUE(comment.has_value());
    EXPECT_TRUE(comment->instructions.empty());
}

// Asks whether a layout could read content from anything but page. In these cases the exact path
// page.content is the one reading of content that gives false, and it loses that exemption once a
// with block binds page to another value. A lone content counts as elsewhere, since the root of a
// called layout is whatever value the caller passed.
TEST(Compile, KnowsWhereAMemberCanBeRead)
{
    struct Case {
        std::string_view name, text;
        bool elsewhere;
    };
    // The true rows put the member in each place a path can stand: insertion, condition,
    // comparison, ordering key, with value, call argument and formatter input. A new kind of tag
    // that takes a path needs a row here.
    Case const cases[] = {
        {"only the owner's own", "{ page.content }{{ if page.content }}x{{ endif }}", false},
        {"other members of loop elements", "{{ for p in site.posts }}{ p.url }{ p.data.title }{{ endfor }}", false},
        {"no paths", "plain", false},
        {"a loop element's", "{{ for p in site.posts }}{ p.content }{{ endfor }}", true},
        {"an element by index", "{ site.posts.0.content }", true},
        {"below the owner's", "{ page.content.x }{ page.x.content }", true},
        {"a with scope named like the owner", "{{ with site.posts.0 as page }}{ page.content }{{ endwith }}", true},
        {"the root of a called layout", "{ content }", true},
        {"in a condition", "{{ if p.content }}x{{ endif }}", true},
        {"in a comparison", "{{ if \"x\" != p.content }}x{{ endif }}", true},
        {"an ordering key", "{{ for p in site.posts by content }}{{ endfor }}", true},
        {"a with scope's value", "{{ with p.content as c }}{{ endwith }}", true},
        {"handed to a call", "{{ call other with p.content }}", true},
        {"a formatter's value", "{ p.content | unescaped }", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto compiled = compile(c.text);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
        EXPECT_EQ(layout::reads_member_elsewhere(*compiled, "content", "page"), c.elsewhere);
    }
}

TEST(Compile, RejectsBadLayoutsWithExactMessage)
{
    struct Case {
        std::string_view name, input, message;
    };
    // The fixed start of each message; the rows hold the rest, from the position on.
    std::string const prefix = "Failed to parse the template ";
    // Lines count from 1 and columns from 0, in bytes: in the row with a two-byte letter before
    // the brace the column is 2, not 1. An unclosed tag is reported at its opening brace, other
    // errors at the word at fault. For extra text after endif, the tag starts at 10, endif fills
    // 13 to 17 and two blanks follow, so x y is at 20. An em space takes three bytes, which puts
    // the x behind it at 21.
    Case const cases[] = {
        {"value tag closed on the next line", "ab { x\n}",
         "(line 1, column 3). Reason: Expected a closing '}' but found end-of-line instead."},
        {"value tag at end of text", "{",
         "(line 1, column 0). Reason: Expected a closing '}' but found end-of-line instead."},
        {"block tag on a later line", "ab\n  {{ if x }\n}}",
         "(line 2, column 2). Reason: Expected a closing '}}' but found end-of-line instead."},
        {"comment not closed", "{# note",
         "(line 1, column 0). Reason: Expected a closing '#}' but found end-of-line instead."},
        {"comment's own # never closes it", "{#}",
         "(line 1, column 0). Reason: Expected a closing '#}' but found end-of-line instead."},
        {"columns count bytes", "\xc3\xa9{ x",
         "(line 1, column 2). Reason: Expected a closing '}' but found end-of-line instead."},
        {"unknown keyword", "{{ iff x }}", "(line 1, column 3). Reason: Unknown block type 'iff'"},
        {"keywords are case-sensitive", "x\n{{- If x }}", "(line 2, column 4). Reason: Unknown block type 'If'"},
        {"empty block", "{{ }}", "(line 1, column 3). Reason: Unknown block type ''"},
        {"text after else", "{{ if x }}{{ else junk }}{{ endif }}",
         "(line 1, column 18). Reason: Unexpected text 'junk'"},
        {"text after endif", "{{ if x }}{{ endif  x y }}", "(line 1, column 20). Reason: Unexpected text 'x y'"},
        {"text after endfor", "{{ for a in b }}{{ endfor b }}", "(line 1, column 26). Reason: Unexpected text 'b'"},
        {"keyword ends at Unicode white space", "{{ if x }}{{ endif\xe2\x80\x83x }}",
         "(line 1, column 21). Reason: Unexpected text 'x'"},
        {"text after endwith", "{{ with a as b }}{{ endwith\tb }}", "(line 1, column 28). Reason: Unexpected text 'b'"},
        {"endif with nothing open", "{{ endif }}",
         "(line 1, column 3). Reason: Found a closing endif or else which doesn't match with a preceding if."},
        {"else inside a for", "{{ if a }}{{ for x in y }}{{ else }}",
         "(line 1, column 29). Reason: Found a closing endif or else which doesn't match with a preceding if."},
        {"endif inside a for", "{{ if a }}{{ for x in y }}{{ endif }}",
         "(line 1, column 29). Reason: Found a closing endif or else which doesn't match with a preceding if."},
        {"endfor closing an if", "{{ if a }}{{ endfor }}",
         "(line 1, column 13). Reason: Found a closing endfor which doesn't match with a preceding for."},
        {"endwith closing a for", "{{ for x in y }}{{ endwith }}",
         "(line 1, column 19). Reason: Found a closing endwith that doesn't match with a preceeding with."},
        {"mismatch is found before the extra text", "{{ endfor junk }}",
         "(line 1, column 3). Reason: Found a closing endfor which doesn't match with a preceding for."},
        {"if left open", "a\n {{ if x }}\n{{ for y in z }}{{ endfor }}",
         "(line 2, column 4). Reason: Expected block-closing tag, but reached the end of input."},
        {"if with else left open", "{{ if x }}{{ else }}",
         "(line 1, column 3). Reason: Expected block-closing tag, but reached the end of input."},
        {"innermost open block reported", "{{ if a }}{{ with b as c }}",
         "(line 1, column 13). Reason: Expected block-closing tag, but reached the end of input."},
        {"unknown @ keyword", "{ @foo }", "(line 1, column 2). Reason: Invalid keyword name '@foo'"},
        {"keyword followed by steps", "{ @root.x }", "(line 1, column 2). Reason: Invalid keyword name '@root.x'"},
        {"bad keyword in a condition", "{{ if not @x }}", "(line 1, column 10). Reason: Invalid keyword name '@x'"},
        {"bad keyword as loop source", "{{ for x in  @first.y }}",
         "(line 1, column 13). Reason: Invalid keyword name '@first.y'"},
        {"bad keyword before a formatter", "{ @i | unescaped }",
         "(line 1, column 2). Reason: Invalid keyword name '@i'"},
        {"with without as", "{{ with x }}",
         "(line 1, column 8). Reason: Expected 'as <path>' in with block, but found \"x\" instead"},
        {"with and nothing else", "{{ with }}",
         "(line 1, column 7). Reason: Expected 'as <path>' in with block, but found \"\" instead"},
        {"for without in", "{{ for x }}", "(line 1, column 7). Reason: Unable to parse for block text 'x'"},
        {"for with nothing after in", "{{ for x in }}",
         "(line 1, column 7). Reason: Unable to parse for block text 'x in'"},
        {"for needs spaces round in", "{{ for x\tin\ty }}",
         "(line 1, column 7). Reason: Unable to parse for block text 'x\tin\ty'"},
        {"call without with", "{{ call foo }}", "(line 1, column 8). Reason: Unable to parse call block text 'foo'"},
        {"first problem in text order wins", "{ @bad }{{ endif }}{ x",
         "(line 1, column 2). Reason: Invalid keyword name '@bad'"},
        // A comparison or an order whose parts are not valid stays the path it always was.
        {"bad keyword left of a comparison", "{{ if @x == y }}{{ endif }}",
         "(line 1, column 6). Reason: Invalid keyword name '@x == y'"},
        {"bad keyword as an ordered source", "{{ for p in @nope by k }}{{ endfor }}",
         "(line 1, column 12). Reason: Invalid keyword name '@nope by k'"},
        {"carriage return is not a line break", "a\r{ x\r\n}",
         "(line 1, column 2). Reason: Expected a closing '}' but found end-of-line instead."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Some rows hold more than one mistake, so they also fix which is reported: a block
        // mismatch before the extra text in the same tag, and otherwise the one that comes first
        // in the text.
        auto compiled = compile(c.input);
        ASSERT_FALSE(compiled.has_value());
        EXPECT_EQ(compiled.error().message, prefix + std::string(c.message));
    }
}

TEST(Compile, DeeplyNestedBlocksAndTheirEnds)
{
    // Deep enough that a parser using a stack frame per open block would be likely to run out of
    // stack.
    constexpr int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{{ if x }}";
    // Keeps the half with only the opening tags before the closing ones are added, for the second
    // check below.
    std::string const open = text;
    for (int i = 0; i < depth; ++i)
        text += "{{ endif }}";
    EXPECT_TRUE(compile(text).has_value());

    // Left open, the innermost if is reported.
    auto unclosed = compile(open);
    ASSERT_FALSE(unclosed.has_value());
    // Each opening tag is 10 bytes long, so the last one starts at 10 * (depth - 1) = 999990, and
    // its keyword stands 3 bytes further on, at column 999993.
    EXPECT_EQ(unclosed.error().message,
              "Failed to parse the template (line 1, column " + std::to_string(10 * (depth - 1) + 3)
                  + "). Reason: Expected block-closing tag, but reached the end of input.");
}

}  // namespace

// The codes a tool tells errors apart by, with what each is about; a call keeps the innermost code.
TEST(Compile, ErrorsCarryTheirCode)
{
    using layout::TemplateCode;
    using namespace layout::testing;
    // One row needs index, the one about an element that cannot be ordered; the others rely on the
    // default of 0.
    struct Case {
        std::string_view name, input;
        TemplateCode code;
        std::string_view subject;
        std::size_t index = 0;
    };
    // What subject holds depends on the code. For block errors it is the keyword, for a failed
    // lookup the step that was not found, and for a lookup into null the path that was null, with
    // the scope name kept, as in m.n. For an unordered element it is the path of the list, while
    // index gives the element's place counted from 0.
    Case const cases[] = {
        {"open tag", "a { b\n}", TemplateCode::UnclosedTag, ""},
        {"open for", "{{ for p in ps }}x", TemplateCode::UnclosedBlock, "for"},
        {"open if inside with", "{{ with a as b }}{{ if b }}{{ endwith }}", TemplateCode::UnmatchedEnd, "endwith"},
        {"open with", "{{ with a as b }}", TemplateCode::UnclosedBlock, "with"},
        {"end", "{{ if a }}{{ end }}", TemplateCode::UnknownBlock, "end"},
        {"stray endfor", "{{ endfor }}", TemplateCode::UnmatchedEnd, "endfor"},
        {"lookup", "{ a.b.c }", TemplateCode::FailedLookup, "b"},
        {"lookup into null", "{ n.x }", TemplateCode::LookupInNull, "n"},
        {"lookup into null in a scope", "{{ with z as m }}{ m.n.x }{{ endwith }}", TemplateCode::LookupInNull, "m.n"},
        {"not a list", "{{ for x in a }}{{ endfor }}", TemplateCode::NotIterable, "a"},
        {"unordered element", "{{ for x in ps by t }}{{ endfor }}", TemplateCode::UnorderedElement, "ps", 1},
        {"unknown template", "{{ call nope with a }}", TemplateCode::UnknownTemplate, "nope"},
        {"no code", "{{ for x }}", TemplateCode::Other, ""},
    };
    // Each render error needs its own shape here: a is an empty object, so a.b.c already fails at
    // b; n is null at the root and z.n is null below a scope; the second element of ps has no t,
    // which gives index 1.
    layout::ValuePtr const root = obj({{"a", obj({})},
                                       {"n", layout::null_value()},
                                       {"z", obj({{"n", layout::null_value()}})},
                                       {"ps", arr({obj({{"t", str("x")}}), obj({})})}});
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The error may come from either stage: an unclosed tag ends in compile, while a failed
        // lookup needs the root and comes from the render.
        auto result = render_layout(c.input, root);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(result.error().subject, c.subject);
        EXPECT_EQ(result.error().index, c.index);
    }
}
