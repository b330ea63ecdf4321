/*
 * Renders short templates with render_page and compares the whole output, or the whole error
 * message, with the expected text. One test looks up called layouts in a directory it makes on
 * disk; the other passes no template source, as its template calls nothing. Both first turn plain
 * records into a context tree, which the template then reads by path. The directory must exist for
 * as long as layouts are rendered from it, because layout_source is given just its path.
 */
#include "verdel/render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "template_context.h"

namespace {

// A layouts directory in a fresh temporary project, removed at the end.
struct Layouts {
    // The process id keeps test programs that run at the same time apart. Two of these objects
    // alive in one process would share the directory, and each would delete the other's files.
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("verdel-render-" + std::to_string(::getpid()));

    // Clears what an interrupted run with the same process id may have left, then makes the
    // directories before the files, since opening a stream creates no directory. folder.layout is
    // a directory on purpose, to stand where a layout file is expected.
    Layouts()
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "layouts" / "parts");
        std::filesystem::create_directories(root / "layouts" / "folder.layout");
        write("layouts/parts/nav.layout", "<nav>{ url }</nav>");
        // The byte E9 opens a three-byte character in UTF-8, so ending the file there makes it
        // invalid.
        write("layouts/latin1.layout", "caf\xe9");
        // This file lies beside layouts and does exist, so the failing call to ../secret shows
        // that the name is refused, not that the file is absent.
        write("secret.layout", "outside");
    }
    ~Layouts() { std::filesystem::remove_all(root); }
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a render reads it.
    void write(std::string const& name, std::string const& text) const { std::ofstream(root / name) << text; }
};

TEST(Render, CalledLayoutsComeFromTheLayoutsDirectory)
{
    Layouts const layouts;
    auto const context = verdel::context_value(verdel::TemplateContext{
        verdel::SiteContext{verdel::SiteConfig{"out", std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        verdel::Page{verdel::PageMeta{"Home", "page", "Start", std::nullopt, std::nullopt, false},
                     std::string{"<p>Hi</p>"}, "/"},
        std::nullopt});
    struct Case {
        std::string_view name, layout, result;
    };
    // Two kinds of failure are told apart. A name that finds no layout is an unknown template,
    // reported at column 8: the name follows the eight characters of "{{ call " and columns count
    // from 0 here. A layout that is found but cannot be read is a failed call, reported at column
    // 0 with the I/O reason. parts//nav would reach the nav file as a plain path, so its failure
    // shows that the name itself is checked.
    Case const cases[] = {
        {"a layout in a sub-directory", "{{ call parts/nav with page }}", "<nav>/</nav>"},
        {"no such file", "{{ call nav with page }}",
         "Templating error: Encountered rendering error on line 1, column 8. Reason: Tried to call an unknown template 'nav'"},
        {"a name cannot leave the layouts directory", "{{ call ../secret with page }}",
         "Templating error: Encountered rendering error on line 1, column 8. Reason: Tried to call an unknown template '../secret'"},
        {"an empty part names nothing", "{{ call parts//nav with page }}",
         "Templating error: Encountered rendering error on line 1, column 8. Reason: Tried to call an unknown template 'parts//nav'"},
        {"a file that is not UTF-8", "{{ call latin1 with page }}",
         "Templating error: Call to sub-template \"latin1\" on line 1, column 0 failed. Reason: I/O error: stream did not contain valid UTF-8"},
        {"a directory in the file's place", "{{ call folder with page }}",
         "Templating error: Call to sub-template \"folder\" on line 1, column 0 failed. Reason: I/O error: Is a directory (os error 21)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered = verdel::render_page("page", c.layout, context, verdel::layout_source(layouts.root.string()));
        // Puts the page or the message into one string, so a single expected text serves both
        // outcomes.
        EXPECT_EQ(rendered ? *rendered : rendered.error().message, c.result);
    }
}

}  // namespace

namespace {

// Long strings are held by reference when printed straight into the page; a chain's first
// formatters print into a string of their own, which must not become such a reference.
TEST(Render, StandardFormattersAndChainsPrintIntoThePage)
{
    // Besides being long, the title holds characters that escape must change, so escaped and
    // unescaped output differ.
    std::string const long_title = "Fish & Chips <a really long title>";
    // The description holds a date because the template passes it to date_long.
    auto const context = verdel::context_value(verdel::TemplateContext{
        verdel::SiteContext{verdel::SiteConfig{"out", std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        verdel::Page{verdel::PageMeta{long_title, "page", "2026-11-03", std::nullopt, std::nullopt, false},
                     std::string{"<p>Some long body text &amp; more</p>"}, "/"},
        std::nullopt});
    auto rendered =
        verdel::render_page("page",
                            "<h1>{ page.data.title | escape }</h1>{ page.data.title | unescaped | upper }|"
                            "{ page.content | unescaped | strip_html }|{ page.data.description | date_long }"
                            "|{ page.content }",
                            context);
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    // upper works on the unescaped title, so & and < stay as they are. strip_html drops the tags
    // but leaves the entity &amp; alone, and content printed with no formatter keeps its markup.
    EXPECT_EQ(*rendered,
              "<h1>Fish &amp; Chips &lt;a really long title&gt;</h1>FISH & CHIPS <A REALLY LONG TITLE>|"
              "Some long body text &amp; more|3 November 2026|<p>Some long body text &amp; more</p>");
}

}  // namespace
