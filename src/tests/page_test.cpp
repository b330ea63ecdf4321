/*
 * Compiles small page files written to a scratch project and checks the URL, output directory,
 * content, front matter and error text that come out. A page is front matter, optionally followed
 * by a (^-^) line and a body, and the failure cases pin down which fault is reported when a file
 * has several. Further tests render gathered records through real layouts, with and without their
 * content, and match cached paths against a walk of the project.
 */
#include "verdel/page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "layout/render.h"
#include "scratch.h"
#include "verdel/collections.h"

namespace {

class PageTest : public ScratchTest {};

// Complete front matter on its own. It ends in a newline so that a test can append either another
// entry or the (^-^) line.
constexpr char const* front = "\"title\" >~< \"Home\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"Start page\"\n";

TEST_F(PageTest, UrlAndOutputDirectoryFollowThePath)
{
    struct Case {
        std::string file, dist_dir, url, output_dir;
    };
    // A relative dist_dir lands below the project, while an absolute one replaces that base. Only
    // the index page at the project root maps to "/", so blog/index keeps its name in the URL.
    // Just the last extension is removed: c.d.epelta becomes c.d.
    Case const cases[] = {
        {"site/index.epelta", "public", "/", "site/public"},
        {"site/about.epelta", "public", "/about", "site/public/about"},
        {"site/blog/first-post.epelta", "public", "/blog/first-post", "site/public/blog/first-post"},
        {"site/blog/index.epelta", "public", "/blog/index", "site/public/blog/index"},
        {"site/a/b/c.d.epelta", "public", "/a/b/c.d", "site/public/a/b/c.d"},
        {"site/about.epelta", "/var/www", "/about", "/var/www/about"},
        {"site/index.epelta", "/var/www", "/", "/var/www"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file + " with " + c.dist_dir);
        // The file has no (^-^) line and no body, which is still a valid page.
        write(c.file, front);
        auto compiled = verdel::compile_page(c.dist_dir, c.file, "site");
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
        EXPECT_EQ(compiled->page.url, c.url);
        EXPECT_EQ(compiled->output_dir, c.output_dir);
    }
}

TEST_F(PageTest, ContentAndFrontMatter)
{
    write("site/a.epelta", std::string{front} + "(^-^)\n<3 Welcome\n");
    auto with_body = verdel::compile_page("public", "site/a.epelta", "site");
    ASSERT_TRUE(with_body.has_value()) << with_body.error().message;
    // The blank after the <3 marker is kept inside the heading.
    EXPECT_EQ(with_body->page.content, "<h1> Welcome</h1>");
    EXPECT_EQ(with_body->page.data.title, "Home");
    EXPECT_EQ(with_body->page.data.description, "Start page");
    EXPECT_FALSE(with_body->page.data.user_config.has_value());

    write("site/b.epelta", std::string{front} + "(^-^)\n# note\n");
    auto comment_only = verdel::compile_page("public", "site/b.epelta", "site");
    ASSERT_TRUE(comment_only.has_value());
    // A body that holds only a comment yields empty content, whereas the whitespace body below
    // yields no content at all. Code that tests the optional must keep the two apart.
    EXPECT_EQ(comment_only->page.content, "");

    write("site/c.epelta", std::string{front} + "(^-^)\n \n\t");
    auto blank_body = verdel::compile_page("public", "site/c.epelta", "site");
    ASSERT_TRUE(blank_body.has_value());
    EXPECT_EQ(blank_body->page.content, std::nullopt);
}

TEST_F(PageTest, FailuresInTheirOrder)
{
    struct Case {
        std::string name, text, message;
    };
    // Blank pieces around (^-^) are dropped before the rest are counted. One remaining piece is
    // read as front matter, so "(^-^)\nHello" fails on the H, while none or three are rejected
    // outright. The case with both a numeric title and a stray $ in the body shows that front
    // matter errors come first.
    Case const cases[] = {
        {"not UTF-8", std::string{"\xff"} + front, "I/O error: stream did not contain valid UTF-8"},
        {"three pieces", std::string{front} + "(^-^)\na\n(^-^)\nb", "Pelta error: Could not deserialize string."},
        {"only blank pieces", "  (^-^)\n", "Pelta error: Could not deserialize string."},
        {"body as front matter", "(^-^)\nHello", "Pelta error: Unexepected character at position \"1\"!"},
        {"missing layout", "\"title\" >~< \"x\"\n", "Pelta error: missing field `layout`"},
        {"duplicate title", std::string{front} + "\"title\" >~< \"again\"\n", "Pelta error: duplicate field `title`"},
        {"bad front matter before bad body", "\"title\" >~< 1\n(^-^)\n$",
         "Pelta error: invalid type: integer `1`, expected a string"},
        {"bad body", std::string{front} + "(^-^)\nPrice: $5", "Pelta error: Expected an inline element."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write("site/p.epelta", c.text);
        auto compiled = verdel::compile_page("public", "site/p.epelta", "site");
        ASSERT_FALSE(compiled.has_value());
        EXPECT_EQ(compiled.error().message, c.message);
    }
}

TEST_F(PageTest, FileOutsideTheProjectHasNoRelativeDirectory)
{
    // The page itself is valid, so the failure can only come from "site" not being a prefix of its
    // path.
    write("other/p.epelta", front);
    auto compiled = verdel::compile_page("public", "other/p.epelta", "site");
    ASSERT_FALSE(compiled.has_value());
    EXPECT_EQ(compiled.error().message, "String prefix error: prefix not found");
}

TEST_F(PageTest, RecordKeepsThePageAndReadsAsItsTree)
{
    // The user_config keys are written with b before a, and the layout below asks for a first, so
    // values must be found by key rather than by position.
    write("site/notes/n.epelta",
          "\"title\" >~< \"Note <1>\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"About it\"\n"
          "\"permalink\" >~< \"/feed.xml\"\n\"draft\" >~< true\n"
          "\"user_config\" >~< | \"b\" >~< \"2\" \"a\" >~< \"1\" |\n(^-^)\nHello\n");
    auto gathered = verdel::gather_page("public", "site/notes/n.epelta", "site");
    ASSERT_TRUE(gathered.has_value()) << gathered.error().message;
    verdel::PagePtr const& whole = *gathered;
    // The listed record is the one without content. The size checks further down confirm that
    // making it left the whole record's 12 bytes in place.
    verdel::PagePtr const listed = whole->without_content();
    for (verdel::PagePtr const& record : {whole, listed}) {
        EXPECT_EQ(record->layout(), "page");
        // The permalink names a file at the top, so the output directory is the dist directory
        // itself and not site/public/notes/n.
        EXPECT_EQ(record->output_dir(), "site/public");
        EXPECT_EQ(record->permalink(), "/feed.xml");
        EXPECT_TRUE(record->draft());
    }
    EXPECT_EQ(whole->content_bytes(), std::string_view{"<p>Hello</p>"}.size());
    EXPECT_EQ(listed->content_bytes(), 0u);

    struct Case {
        std::string_view layout, whole, listed;
    };
    // The message lists the names a layout can reach, in alphabetical order. Although this page
    // sets permalink and draft, neither appears under data; the permalink shows up only as the
    // url.
    std::string const members = "Failed to find value 'x' from path 'x'. Available values at this level are 'content', "
                                "'data', 'url'";
    std::string const data_members = "Failed to find value 'x' from path 'data.x'. Available values at this level are "
                                     "'description', 'layout', 'title', 'user_config'";
    // The whole and listed columns differ only where the layout prints content. The title "Note
    // <1>" comes out unescaped in both.
    Case const cases[] = {
        {"{ url }|{ data.title }|{ data.layout }|{ data.description }", "/feed.xml|Note <1>|page|About it",
         "/feed.xml|Note <1>|page|About it"},
        {"[{ content }]", "[<p>Hello</p>]", "[]"},
        {"{ data.user_config.a }{ data.user_config.b }", "12", "12"},
        {"{ x }", members, members},
        {"{ data.x }", data_members, data_members},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        for (bool const content : {true, false}) {
            // A new registry for each render keeps the templates of earlier cases out of this one.
            layout::Registry registry;
            registry.add_template("page", *layout::compile(c.layout));
            auto rendered = registry.render("page", value_of(content ? whole : listed));
            // Output and error text go through the same check, which lets one table hold both. It
            // looks for a substring because an error may carry more text than the part given here.
            std::string const text = rendered ? *rendered : rendered.error().message;
            EXPECT_NE(text.find(content ? c.whole : c.listed), std::string::npos) << text;
        }
    }
}

}  // namespace

TEST(PageCache, MatchesTheWalkInAnyOrder)
{
    // Entries are numbered by the order they are added: posts/a is 0, posts/b is 1, news/x is 2
    // and news/y is 3. They carry no page, since only the paths matter for matching.
    verdel::PageCache cache(0);
    for (char const* path : {"s/posts/a.epelta", "s/posts/b.epelta", "s/news/x.epelta", "s/news/y.epelta"})
        cache.add(path, nullptr, nullptr, 0);
    using Found = std::vector<std::optional<std::size_t>>;
    struct Case {
        char const* name;
        std::vector<std::string_view> walk;
        Found found;
    };
    // The result at a position belongs to the walk path at the same position, and nullopt marks a
    // path the cache lacks. In the last case s/news/sub/x.epelta stays unmatched although its file
    // name equals that of s/news/x.epelta, so the full path decides.
    Case const cases[] = {
        {"in order, other pages between",
         {"s/index.epelta", "s/posts/a.epelta", "s/posts/b.epelta", "s/about.epelta", "s/news/x.epelta",
          "s/news/y.epelta"},
         {std::nullopt, 0, 1, std::nullopt, 2, 3}},
        {"collections the other way round",
         {"s/news/x.epelta", "s/news/y.epelta", "s/index.epelta", "s/posts/a.epelta", "s/posts/b.epelta"},
         {2, 3, std::nullopt, 0, 1}},
        {"a folder listed in another order", {"s/posts/b.epelta", "s/posts/a.epelta"}, {1, 0}},
        {"a page of a collection folder that the cache does not hold",
         {"s/posts/c.epelta", "s/posts/a.epelta", "s/news/sub/x.epelta"},
         {std::nullopt, 0, std::nullopt}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache.match(c.walk), c.found);
    }
}
