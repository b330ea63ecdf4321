// Pages written where a permalink says, drafts left out of what is published, and site.pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "runner.h"

namespace {

using e2e::Project;
using Tree = std::map<std::string, std::string>;

// Writes front matter only, with no body. Whatever is in extra follows the description as further
// fields, so callers pass complete lines such as a permalink or draft setting, each ending in a
// newline.
std::string page(std::string_view title, std::string_view layout, std::string_view extra = "")
{
    return "\"title\" >~< \"" + std::string{title} + "\"\n\"layout\" >~< \"" + std::string{layout}
    + "\"\n\"description\" >~< \"d\"\n" + std::string{extra};
}

// The parts of text between separators, sorted: the walk's order is the directory's own.
std::vector<std::string> sorted_parts(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    // getline yields no empty part after a final separator, so "/b;/a;" gives exactly two parts.
    // An empty part between two separators would be kept and would show up in a comparison.
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    std::sort(parts.begin(), parts.end());
    return parts;
}

TEST(Publishing, PermalinksDraftsAndSitePages)
{
    // Five pages are published: index, feed, notes, missing and posts/a. The drafts posts/b and
    // drafts/idea cover one inside a collection and one that also has a permalink. "draft" set to
    // false must behave like no setting at all. The list layout prints site.pages, a bar, then the
    // posts collection.
    Project project{{
        {"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"},
        {"layouts/page.layout", "{ page.url }|{ page.data.title | escape }"},
        {"layouts/list.layout",
         "{{ for p in site.pages }}{ p.url };{{ endfor }}|{{ for p in site.iter_content.posts }}{ p.url };{{ endfor }}"},
        {"index.epelta", page("Fish & <Chips>", "page")},
        {"feed.epelta", page("Feed", "list", "\"permalink\" >~< \"/feed.xml\"\n")},
        {"notes.epelta", page("Notes", "page", "\"permalink\" >~< \"/all/notes/\"\n")},
        {"missing.epelta", page("Missing", "page", "\"permalink\" >~< \"/404.html\" \"draft\" >~< false\n")},
        {"posts/a.epelta", page("A", "page")},
        {"posts/b.epelta", page("B", "page", "\"draft\" >~< true\n")},
        {"drafts/idea.epelta", page("Idea", "page", "\"draft\" >~< true\n\"permalink\" >~< \"/idea.txt\"\n")},
    }};
    auto tested = project.run({"test", "site"});
    EXPECT_EQ(tested.err, "");
    EXPECT_EQ(tested.out, "Project at path \"site\" with 5 files tested.\n");
    Tree output = project.output();
    // The order of site.pages is not fixed, so this page is taken out and checked by itself below.
    // If feed.xml were missing, operator[] would give an empty string and the ASSERT on the bar
    // would stop the test.
    std::string const listed = output["feed.xml"];
    output.erase("feed.xml");
    // A permalink ending in a slash names a directory that receives index.html, while any other
    // names the file itself. The page's url is the permalink as written, so /all/notes/ keeps its
    // slash where the default /posts/a has none. No drafts/ entry appears, so a draft does not
    // even leave an empty directory.
    Tree const expected{
        {"index.html", "/|Fish &amp; &lt;Chips&gt;"},
        {"404.html", "/404.html|Missing"},
        {"all/", ""},
        {"all/notes/", ""},
        {"all/notes/index.html", "/all/notes/|Notes"},
        {"posts/", ""},
        {"posts/a/", ""},
        {"posts/a/index.html", "/posts/a|A"},
    };
    EXPECT_EQ(output, expected);
    // Every published page once, drafts in none of the lists.
    std::size_t const bar = listed.find('|');
    ASSERT_NE(bar, std::string::npos) << listed;
    // Sorting is by character, which puts "/" first and the digit of /404.html before the letters.
    // The feed page lists itself too.
    EXPECT_EQ(sorted_parts(listed.substr(0, bar), ';'),
              (std::vector<std::string>{"/", "/404.html", "/all/notes/", "/feed.xml", "/posts/a"}));
    // Only one post is published, so this side has no order to worry about and can be compared
    // directly.
    EXPECT_EQ(listed.substr(bar + 1), "/posts/a;");
}

TEST(Publishing, BadPermalinksAndDraftsFailBeforeAnythingIsWritten)
{
    std::string const config = "\"dist_dir\" >~< \"public\"\n";
    auto with = [](std::string_view permalink) { return "\"permalink\" >~< \"" + std::string{permalink} + "\"\n"; };
    // Builds the message for a malformed permalink. The page name is fixed, so cases using it must
    // put the faulty permalink in x.epelta.
    auto form = [](std::string_view permalink) {
        return "Refusing to write the page \"site/x.epelta\": its permalink \"" + std::string{permalink}
        + "\" must start with \"/\" and name no empty, \".\" or \"..\" part. Write it as \"/feed.xml\" or "
          "\"/notes/\".\n";
    };
    struct Case {
        char const* name;
        e2e::Files files;
        std::string err;
    };
    // The cases run from malformed permalinks through clashes to wrong types. Clashes are judged
    // by the final path: /about/index.html collides with about.epelta because that page is written
    // there by default, and /posts is a file where posts/a needs a directory. Where two pages
    // share a path they are named in path order, so about comes before x although x is listed
    // first. Copied files count before they are copied, and so do files the build reads, which
    // dist_dir "." puts within a permalink's reach.
    Case const cases[] = {
        {"no leading slash", {{"x.epelta", page("X", "page", with("feed.xml"))}}, form("feed.xml")},
        {"climbs out", {{"x.epelta", page("X", "page", with("/../x.html"))}}, form("/../x.html")},
        {"climbs inside", {{"x.epelta", page("X", "page", with("/a/../b"))}}, form("/a/../b")},
        {"empty part", {{"x.epelta", page("X", "page", with("/a//b"))}}, form("/a//b")},
        {"dot part", {{"x.epelta", page("X", "page", with("/./"))}}, form("/./")},
        {"empty", {{"x.epelta", page("X", "page", with(""))}}, form("")},
        {"two pages on one permalink",
         {{"x.epelta", page("X", "page", with("/f.xml"))}, {"y.epelta", page("Y", "page", with("/f.xml"))}},
         "Refusing to write the pages \"site/x.epelta\" and \"site/y.epelta\": both would be written as "
         "\"site/public/f.xml\". Rename one of them.\n"},
        {"a permalink onto a page's own place",
         {{"x.epelta", page("X", "page", with("/about/index.html"))}, {"about.epelta", page("A", "page")}},
         "Refusing to write the pages \"site/about.epelta\" and \"site/x.epelta\": both would be written as "
         "\"site/public/about/index.html\". Rename one of them.\n"},
        {"a permalink file where a page needs a directory",
         {{"x.epelta", page("X", "page", with("/posts"))}, {"posts/a.epelta", page("A", "page")}},
         "Refusing to write the page \"site/x.epelta\" as the file \"site/public/posts\": the page "
         "\"site/posts/a.epelta\" is written inside it, as \"site/public/posts/a/index.html\". Change one of them.\n"},
        {"a copied file on the permalink",
         {{"config.rux", config + "\"copy_files\" >~< [\"static\"]\n"},
          {"static/robots.txt", "User-agent: *\n"},
          {"x.epelta", page("X", "page", with("/static/robots.txt"))}},
         "Refusing to write the page \"site/x.epelta\" as \"site/public/static/robots.txt\": copy_files entry "
         "\"static\" writes \"site/public/static/robots.txt\" too. Change the permalink or the entry.\n"},
        {"a copied file where the permalink needs a directory",
         {{"config.rux", config + "\"copy_files\" >~< [\"feeds\"]\n"},
          {"feeds", "a file"},
          {"x.epelta", page("X", "page", with("/feeds/all.xml"))}},
         "Refusing to write the page \"site/x.epelta\" as \"site/public/feeds/all.xml\": copy_files entry \"feeds\" "
         "writes \"site/public/feeds\" too. Change the permalink or the entry.\n"},
        {"a source of the build",
         {{"config.rux", "\"dist_dir\" >~< \".\"\n"}, {"x.epelta", page("X", "page", with("/layouts/page.layout"))}},
         "Refusing to write the page \"site/x.epelta\" as \"site/./layouts/page.layout\": the build reads that "
         "file. Change the permalink.\n"},
        {"draft that is not a boolean",
         {{"x.epelta", page("X", "page", "\"draft\" >~< \"yes\"\n")}},
         "Pelta error: invalid type: string \"yes\", expected a boolean\n"},
        {"permalink that is not a string",
         {{"x.epelta", page("X", "page", "\"permalink\" >~< true\n")}},
         "Pelta error: invalid type: boolean `true`, expected a string\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Files files = c.files;
        // The usual configuration is added only where the case does not bring its own, since some
        // need copy_files or another dist_dir.
        if (std::none_of(files.begin(), files.end(), [](auto const& file) { return file.first == "config.rux"; }))
            files.push_back({"config.rux", config});
        files.push_back({"layouts/page.layout", "{ page.url }"});
        // A sound page in every project gives the build something it could write, so an error
        // noticed only halfway would show up as a changed tree.
        files.push_back({"index.epelta", page("Home", "page")});
        Project project{files};
        // The snapshot is of tree() rather than output(), because one case writes into the project
        // directory itself.
        Tree const before = project.tree();
        auto outcome = project.build();
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, 1);
        // Equal trees prove that the refusal came before the first write: neither pages nor an
        // empty output directory may have appeared.
        EXPECT_EQ(project.tree(), before);
    }
}

}  // namespace
