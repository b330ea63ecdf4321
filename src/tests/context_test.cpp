/*
 * Renders small layouts against hand-built contexts and compares the exact text, or the exact
 * error message, that comes out. The first tests build the whole value tree from a site, a page
 * and data, and check how absent values, unknown keys, lists and maps look to a layout. Later ones
 * drive one PageRenderer through several layouts under repeated names, holding its results while
 * further layouts are compiled. Each step of that sequence depends on the ones before it, since
 * the renderer keeps compiled forms between calls.
 */
#include "template_context.h"
#include "verdel/render.h"

#include <gtest/gtest.h>

namespace {

verdel::Page sample_page()
{
    return verdel::Page{verdel::PageMeta{"Home", "page", "Start", std::nullopt, std::nullopt, false},
                        std::string{"<p>Hi</p>"}, "/"};
}

// A failure comes back as its message in place of the text, so one table can hold successful and
// failing layouts side by side.
std::string render(std::string_view layout_text, verdel::TemplateContext const& context)
{
    auto rendered = verdel::render_page("page", layout_text, verdel::context_value(context));
    return rendered ? *rendered : rendered.error().message;
}

TEST(Context, KeysAndNullsOfTheTree)
{
    // The three optional config fields, the collections and the data are all absent here. They
    // still exist as keys in the tree, which is why the first case prints nothing between its
    // brackets while an unknown key is an error.
    verdel::TemplateContext context{
        verdel::SiteContext{verdel::SiteConfig{"out", std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        sample_page(), std::nullopt};
    struct Case {
        std::string_view layout, output;
    };
    // Columns in the messages count from zero and point at the path segment that failed: in "{
    // site.config.nope }" the brace and space take 0 and 1, "site.config." takes 2 to 13, so nope
    // starts at 14. The available keys are listed in alphabetical order.
    Case const cases[] = {
        {"[{ site.config.copy_files }{ site.config.iter_content }{ site.config.user_config }{ site.iter_content }{ data }]",
         "[]"},
        {"{ page.content | unescaped }", "<p>Hi</p>"},
        {"{ page.data.user_config }", ""},
        {"{ site.config.nope }",
         "Templating error: Encountered rendering error on line 1, column 14. Reason: Failed to find value 'nope' from path "
         "'site.config.nope'. Available values at this level are 'copy_files', 'dist_dir', 'iter_content', 'user_config'"},
        {"{ site.nope }",
         "Templating error: Encountered rendering error on line 1, column 7. Reason: Failed to find value 'nope' from path "
         "'site.nope'. Available values at this level are 'config', 'iter_content'"},
        {"{ page.data.nope }",
         "Templating error: Encountered rendering error on line 1, column 12. Reason: Failed to find value 'nope' from path "
         "'page.data.nope'. Available values at this level are 'description', 'layout', 'title', 'user_config'"},
        {"{ nope }",
         "Templating error: Encountered rendering error on line 1, column 2. Reason: Failed to find value 'nope' from path "
         "'nope'. Available values at this level are 'data', 'page', 'site'"},
        {"{ site.config }", "Templating error: Expected a printable value but found array or object."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(render(c.layout, context), c.output);
    }
}

TEST(Context, CollectionsAndDataAreSortedAndShared)
{
    // The config names "gone", but no such collection is supplied below. Looping over the
    // configured names still prints it, because the names and the gathered pages are separate
    // values in the tree.
    verdel::SiteConfig config{"out", std::vector<std::string>{"static"}, std::vector<std::string>{"posts", "gone"},
                              rux::StringMap{{"b", "2"}, {"a", "1"}}};
    verdel::Collections collections{{"posts", {sample_page(), sample_page()}}};
    verdel::DataMap data{{"nav", verdel::DataFile{{rux::StringMap{{"name", "One"}}, rux::StringMap{{"name", "Two"}}}}}};
    verdel::TemplateContext context{verdel::SiteContext{config, collections}, sample_page(), data};
    // The expected text splits into "posts,gone," from the names, "0/1/" from the index and url of
    // two identical pages, "OneTwo" from the data items in file order, and "1" from the user value
    // a.
    EXPECT_EQ(
        render(
            "{{ for c in site.config.iter_content }}{ c },{{ endfor }}{{ for p in site.iter_content.posts }}{ @index }{ p.url }{{ endfor }}"
            "{{ for n in data.nav.items }}{ n.name }{{ endfor }}{ site.config.user_config.a }",
            context),
        "posts,gone,0/1/OneTwo1");

    // Every page of a pass points at the same site tree.
    auto site = verdel::site_value(context.site);
    auto first = verdel::context_value(site, verdel::page_value(sample_page()), verdel::data_value(data));
    auto second = verdel::context_value(site, verdel::page_value(sample_page()), verdel::data_value(data));
    auto const& first_site = std::get<layout::Object>(first->node).at("site");
    auto const& second_site = std::get<layout::Object>(second->node).at("site");
    // Compares the pointers, not the contents: two equal copies of the site would fail here.
    EXPECT_EQ(first_site.get(), second_site.get());
}

// The renderer of a pass: compiled forms are reused only for the same name and text, and a held
// page gives the bytes of its render (long strings held by reference, the text around them
// shared), even after a layout of its name was replaced.
TEST(Context, RendererReusesLayoutsAndHeldPagesKeepTheirs)
{
    verdel::Page page = sample_page();
    // The content is 100 characters and the description 101, to reach the handling of long strings
    // that a held page refers to instead of copying.
    std::string const long_text(100, 'x');
    page.content = long_text;
    page.data.description = "d" + long_text;
    verdel::TemplateContext const whole{
        verdel::SiteContext{verdel::SiteConfig{"out", std::nullopt, std::nullopt, std::nullopt}, std::nullopt}, page,
        std::nullopt};
    auto context = verdel::context_value(whole);
    verdel::PageRenderer renderer;
    auto text_of = [&](std::string const& name, std::string_view layout_text) {
        auto held = renderer.render(name, layout_text, context);
        if (!held)
            return held.error().message;
        std::string scratch;
        // The bytes are copied into a string of their own, because both the held page and the
        // scratch buffer end with this call.
        return std::string{held->bytes(scratch)};
    };
    struct Case {
        std::string name, layout, output;
    };
    // Row order matters, since all rows go through the same renderer. The name "a" is compiled,
    // replaced by another text, then given its first text again; the last two rows fail once while
    // parsing and once while rendering under that same name.
    Case const cases[] = {
        {"a", "[{ page.content }]{ page.data.title }({ page.data.description | unescaped }){ page.content }.",
         "[" + long_text + "]Home(d" + long_text + ")" + long_text + "."},
        {"a", "<{ page.url }>", "</>"},  // same name, new text: compiled again
        {"b", "{ page.content }", long_text},
        {"a", "[{ page.content }]{ page.data.title }({ page.data.description | unescaped }){ page.content }.",
         "[" + long_text + "]Home(d" + long_text + ")" + long_text + "."},
        {"a", "{{ if page.content }}",
         "Templating error: Failed to parse the template (line 1, column 3). Reason: Expected block-closing tag, but reached the end of input."},
        {"a", "{ page.content }{ site.config }",
         "Templating error: Expected a printable value but found array or object."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(text_of(c.name, c.layout), c.output);
        // The one-off render gives the same bytes and the same failures.
        EXPECT_EQ(render(c.layout, whole), c.output);
    }

    // Both results are held before either is read. The second render replaces the compiled layout
    // "c", and the first must still print its own "1" in front of the url.
    auto first = renderer.render("c", "1{ page.url }", context);
    auto second = renderer.render("c", "2{ page.url }", context);
    ASSERT_TRUE(first && second);
    std::string scratch;
    EXPECT_EQ(first->bytes(scratch), "1/");
    EXPECT_EQ(second->bytes(scratch), "2/");
}

TEST(Context, LayoutFileIsFoundBelowLayouts)
{
    EXPECT_EQ(verdel::layout_path("site", "page"), "site/layouts/page.layout");
    // A trailing slash on the project is not doubled, and a slash in the layout name becomes a
    // subdirectory.
    EXPECT_EQ(verdel::layout_path("site/", "blog/post"), "site/layouts/blog/post.layout");
}

}  // namespace
