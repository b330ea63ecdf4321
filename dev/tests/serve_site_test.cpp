// The pieces of serve that need no server: which file or page a request names, and where the
// reload script goes.
#include <filesystem>

#include <gtest/gtest.h>

#include "dev/serve_site.h"
#include "runner.h"
#include "site_cases.h"

namespace {

using verdel::dev::Resolved;

// page_url drops the site output from the front of a page's output directory and gives the rest as
// a URL with one leading slash, or nullopt when the directory lies elsewhere. The output root
// itself becomes "/", not an empty string. In the fourth case the root already ends in a slash, as
// "site/out/./", and the result is still "/posts/first" with its slash in place.
TEST(ServeSite, PageUrlsFollowTheOutputDirectories)
{
    struct Case {
        std::string_view output_dir, site_output;
        std::optional<std::string> url;
    };
    Case const cases[] = {
        {"site/public", "site/public", "/"},
        {"site/public/about", "site/public", "/about"},
        {"site/public/posts/first", "site/public", "/posts/first"},
        {"site/out/./posts/first", "site/out/./", "/posts/first"},
        {"elsewhere/about", "site/public", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.output_dir);
        EXPECT_EQ(verdel::dev::page_url(c.output_dir, c.site_output), c.url);
    }
}

// The match ignores letter case and takes the last end tag, because a page may show "</body>" as
// text earlier on. Without an end tag the script is appended, so a bare fragment reloads too.
TEST(ServeSite, ReloadScriptGoesBeforeTheLastBodyEnd)
{
    // Compared byte for byte, so a change to the script must be made here as well, down to the
    // newline that parts it from "</body>". The page remembers the version it was built with and
    // reloads when the socket sends a different one. After a lost connection it tries again after
    // 250 ms, then 500, 1000, 2000 and from there 4000; a connection that opens sets the wait back
    // to 250.
    std::string const script =
        "<script>(() => { const shown = \"v1\"; let wait = 250; const open = () => { const socket = new WebSocket("
        "(location.protocol === \"https:\" ? \"wss://\" : \"ws://\") + location.host + \"/ev\"); "
        "socket.onmessage = (event) => { if (event.data !== shown) location.reload(); }; "
        "socket.onopen = () => { wait = 250; }; socket.onclose = () => { setTimeout(open, wait); "
        "wait = Math.min(2 * wait, 4000); }; }; open(); })();</script>\n";
    struct Case {
        std::string_view name, html, expected_before, expected_after;
    };
    Case const cases[] = {
        {"one body", "<p>x</p></body></html>", "<p>x</p>", "</body></html>"},
        {"upper case", "<P>x</P></BODY>", "<P>x</P>", "</BODY>"},
        {"a body end inside the text first", "<pre></body></pre></body>", "<pre></body></pre>", "</body>"},
        {"no body end", "<p>bare", "<p>bare", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdel::dev::with_reload_script(c.html, "/ev", "v1"),
                  std::string{c.expected_before} + script + std::string{c.expected_after});
    }
}

// The diagnostic can quote a site's own source, so markup in it must show as text and not become
// part of the page. The newline passes through unchanged, since the pre element keeps line breaks.
TEST(ServeSite, ErrorPageEscapesTheDiagnostic)
{
    std::string page = verdel::dev::error_page("a.layout:1:2: error: <b>&\"\n");
    EXPECT_NE(page.find("<pre>a.layout:1:2: error: &lt;b&gt;&amp;&quot;\n</pre>"), std::string::npos);
}

TEST(ServeSite, ResolvesPagesAndCopiedFilesOnly)
{
    e2e::TempDir dir;
    e2e::write_files(dir.path(),
                     {{"static/style.css", "x"}, {"static/docs/index.html", "y"}, {"logo.svg", "z"}, {"secret", "s"}});
    // Filled by hand instead of by render_snapshot, so the lookup is tested without a build. Pages
    // go from URL to HTML, copied entries from their name in the site to a path on disk.
    verdel::dev::SiteSnapshot site;
    site.pages = {{"/", "home"}, {"/about", "about"}};
    site.copied = {{"static", dir / "static"}, {"logo.svg", dir / "logo.svg"}};
    // The expected files start from the canonical root while the copied entries hold the path as
    // the temporary directory gives it. The two differ where that directory is reached through a
    // symbolic link, so resolve_request has to answer with canonical paths.
    site.project_root = std::filesystem::canonical(dir.path()).string();
    std::string const root = site.project_root;

    struct Case {
        std::string_view path;
        Resolved::Kind kind;
        std::string what;
    };
    // A page answers with or without a trailing slash or "index.html", while a copied file answers
    // at its exact name. "/static" is not found because that folder has no index.html, unlike
    // "/static/docs". "/secret" exists on disk but was never copied. Dot segments are refused even
    // where they would lead back to something served, as "/static/./style.css" would. The length
    // 18 counts the 17 characters of the path and the NUL after them; without it the view would
    // end before the NUL and equal the earlier case that succeeds.
    Case const cases[] = {
        {"/", Resolved::Kind::Page, "home"},
        {"/index.html", Resolved::Kind::Page, "home"},
        {"/about", Resolved::Kind::Page, "about"},
        {"/about/", Resolved::Kind::Page, "about"},
        {"/about/index.html", Resolved::Kind::Page, "about"},
        {"/static/style.css", Resolved::Kind::File, root + "/static/style.css"},
        {"/static/docs", Resolved::Kind::File, root + "/static/docs/index.html"},
        {"/logo.svg", Resolved::Kind::File, root + "/logo.svg"},
        {"/logo.svg/x", Resolved::Kind::NotFound, ""},
        {"/logo.svg/", Resolved::Kind::NotFound, ""},
        {"/static/docs/", Resolved::Kind::File, root + "/static/docs/index.html"},
        {"/static", Resolved::Kind::NotFound, ""},
        {"/secret", Resolved::Kind::NotFound, ""},
        {"/static/../secret", Resolved::Kind::NotFound, ""},
        {"/static/./style.css", Resolved::Kind::NotFound, ""},
        {"/about/../about", Resolved::Kind::NotFound, ""},
        {"//about", Resolved::Kind::NotFound, ""},
        {std::string_view{"/static/style.css\0", 18}, Resolved::Kind::NotFound, ""},
        {"about", Resolved::Kind::NotFound, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        Resolved resolved = verdel::dev::resolve_request(site, c.path);
        EXPECT_EQ(resolved.kind, c.kind);
        if (c.kind == Resolved::Kind::Page) {
            EXPECT_EQ(*resolved.html, c.what);
        } else if (c.kind == Resolved::Kind::File) {
            EXPECT_EQ(resolved.file, c.what);
        }
    }
}

}  // namespace

namespace {

// serve refuses what build refuses to write: two pages on one index.html, a copy entry without a
// name of its own.
TEST(ServeSite, RefusesWhatTheBuildRefuses)
{
    std::string const front = "\"title\" >~< \"T\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n";
    struct Case {
        std::string_view name;
        e2e::Files files;
        std::string_view error;
    };
    // Taking ".epelta" off "x/..epelta" leaves "x/.", the same directory as "x", so both pages
    // claim one index.html. The entry "static/.." ends in "..", which gives the copy no name to go
    // under.
    Case const cases[] = {
        {"two pages on one index.html",
         {{"config.rux", "\"dist_dir\" >~< \"out\"\n"}, {"x.epelta", front}, {"x/..epelta", front}},
         "Refusing to write the pages"},
        {"a copy entry that climbs",
         {{"config.rux", "\"dist_dir\" >~< \"out\"\n\"copy_files\" >~< [\"static/..\"]\n"},
          {"index.epelta", front},
          {"static/a.css", "a"}},
         "Filesystem error: Invalid folder from"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        e2e::write_files(dir / "site", c.files);
        // Each case gets the layout its pages ask for, so that a missing layout can't be the error
        // found below.
        e2e::write_files(dir / "site", {{"layouts/page.layout", "{ page.url }"}});
        verdel::dev::SiteSnapshot site = verdel::dev::render_snapshot(dir / "site");
        ASSERT_TRUE(site.error.has_value());
        EXPECT_NE(site.error->find(c.error), std::string::npos) << *site.error;
        // A failed render leaves no pages behind, not even those that were fine by themselves.
        EXPECT_TRUE(site.pages.empty());
    }
}

}  // namespace

namespace {

// A permalink page answers at its own name with the media type of that name; drafts are shown
// unless they are left out, as build leaves them out; the site's /404.html answers what is missing.
TEST(ServeSite, PermalinkPagesDraftsAndTheSitesOwn404)
{
    // Extra lines go after the three common ones, so a page can add a permalink or a draft mark.
    auto front = [](std::string_view extra) {
        return "\"title\" >~< \"T\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n" + std::string{extra};
    };
    e2e::TempDir dir;
    e2e::write_files(dir / "site",
                     {{"config.rux", "\"dist_dir\" >~< \"out\"\n"},
                      {"layouts/page.layout", "{ page.url }"},
                      {"layouts/rss.layout", "<?xml version=\"1.0\"?>\n<!-- feed -->\n<rss version=\"2.0\"></rss>"},
                      {"index.epelta", front("")},
                      {"feed.epelta",
                       "\"title\" >~< \"F\"\n\"layout\" >~< \"rss\"\n\"description\" >~< \"d\"\n"
                       "\"permalink\" >~< \"/feed.xml\"\n"},
                      {"robots.epelta", front("\"permalink\" >~< \"/robots.txt\"\n")},
                      {"missing.epelta", front("\"permalink\" >~< \"/404.html\"\n")},
                      {"idea.epelta", front("\"draft\" >~< true\n")}});
    verdel::dev::SiteSnapshot site = verdel::dev::render_snapshot(dir / "site");
    ASSERT_FALSE(site.error.has_value()) << *site.error;
    // Drafts are rendered by default and counted; idea.epelta is the one here.
    EXPECT_EQ(site.drafts, 1u);
    struct Case {
        std::string_view path;
        Resolved::Kind kind;
        std::string_view html, type;
    };
    // The layout prints page.url, so the expected HTML of most pages is their own URL. An ordinary
    // page such as "/idea" has an empty type, while a permalink page carries the one its name
    // calls for. A permalink names a file and not a directory, so the slash and index.html forms
    // that work for "/about" are not found here.
    Case const cases[] = {
        {"/feed.xml", Resolved::Kind::Page, "<?xml version=\"1.0\"?>\n<!-- feed -->\n<rss version=\"2.0\"></rss>",
         "application/rss+xml"},
        {"/robots.txt", Resolved::Kind::Page, "/robots.txt", "text/plain; charset=utf-8"},
        {"/404.html", Resolved::Kind::Page, "/404.html", "text/html; charset=utf-8"},
        {"/idea", Resolved::Kind::Page, "/idea", ""},
        {"/feed.xml/", Resolved::Kind::NotFound, "", ""},
        {"/feed.xml/index.html", Resolved::Kind::NotFound, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        Resolved resolved = verdel::dev::resolve_request(site, c.path);
        EXPECT_EQ(resolved.kind, c.kind);
        if (c.kind == Resolved::Kind::Page) {
            EXPECT_EQ(*resolved.html, c.html);
            EXPECT_EQ(resolved.type, c.type);
        }
    }
    Resolved missing = verdel::dev::site_not_found_page(site);
    ASSERT_EQ(missing.kind, Resolved::Kind::Page);
    EXPECT_EQ(*missing.html, "/404.html");

    verdel::dev::SiteSnapshot published = verdel::dev::render_snapshot(dir / "site", nullptr, verdel::Drafts::Leave);
    EXPECT_EQ(published.drafts, 0u);
    EXPECT_EQ(verdel::dev::resolve_request(published, "/idea").kind, Resolved::Kind::NotFound);
}

// For an .xml name the type depends on the first element, looked for past an XML declaration. The
// whole element name must match: "rssfeed" begins with "rss" but stays plain application/xml, as
// does an empty file.
TEST(ServeSite, FeedsAreKnownByTheirRootElement)
{
    struct Case {
        std::string_view name, bytes, type;
    };
    Case const cases[] = {
        {"rss", "<rss version=\"2.0\">", "application/rss+xml"},
        {"atom after a declaration", "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">",
         "application/atom+xml"},
        {"sitemap", "<?xml version=\"1.0\"?><urlset>", "application/xml"},
        {"a longer name", "<rssfeed>", "application/xml"},
        {"nothing", "", "application/xml"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdel::dev::media_type("feed.xml", c.bytes), c.type);
    }
    // The extension is judged first, so markup inside a .txt file doesn't change its type.
    EXPECT_EQ(verdel::dev::media_type("notes.txt", "<rss>"), "text/plain; charset=utf-8");
}

}  // namespace

namespace {

// serve fails (and answers every path with the error page) exactly where `verdel test` fails on a
// fresh output, and where it succeeds every file the build writes is served with the same bytes.
TEST(ServeSite, AgreesWithTheBuild)
{
    for (site_cases::Named const& c : site_cases::placement_cases()) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        e2e::write_files(dir / "site", c.files);
        // Drafts left out, as the build leaves them out.
        verdel::dev::SiteSnapshot site = verdel::dev::render_snapshot(dir / "site", nullptr, verdel::Drafts::Leave);
        e2e::Outcome built = e2e::run_verdel({"test", "site"}, e2e::in_directory(dir.path()));
        EXPECT_EQ(site.error.has_value(), built.status != 0) << built.err << site.error.value_or("");
        if (built.status != 0 || site.error)
            continue;
        auto const output = e2e::snapshot(dir / ("site/" + site_cases::dist_dir_of(c.files)));
        // An empty output would let the loop below pass without comparing a single file.
        EXPECT_FALSE(output.empty());
        for (auto const& [path, bytes] : output) {
            // Names ending in a slash are directories, which have no bytes to compare.
            if (path.ends_with('/'))
                continue;
            SCOPED_TRACE(path);
            // Output names are relative to the output directory, so "about/index.html" is
            // requested as "/about/index.html" and must reach the page through its index.html
            // form.
            Resolved resolved = verdel::dev::resolve_request(site, "/" + path);
            if (resolved.kind == Resolved::Kind::Page)
                EXPECT_EQ(*resolved.html, bytes);
            else if (resolved.kind == Resolved::Kind::File)
                EXPECT_EQ(e2e::read_file(resolved.file), bytes);
            else
                ADD_FAILURE() << "not served";
        }
    }
}

}  // namespace

namespace {

// The error page carries the warning about an output inside a source folder, under the error.
TEST(ServeSite, ErrorPageWarnsOfAnOutputInsideASourceFolder)
{
    e2e::TempDir dir;
    // The misspelt "page.titel" makes the render fail, which puts an error on the page for the
    // warning to follow.
    e2e::write_files(dir / "site",
                     site_cases::project({{"config.rux", "\"dist_dir\" >~< \"data/out\"\n"},
                                          {"layouts/page.layout", "{ page.titel }"}}));
    verdel::dev::SiteSnapshot site = verdel::dev::render_snapshot(dir / "site");
    ASSERT_TRUE(site.error.has_value());
    std::size_t const error = site.error->find("error: Templating error: ");
    std::size_t const warning =
        site.error->find("warning: \"dist_dir\" is \"data/out\", which is or lies inside the source folder \"data\"");
    EXPECT_NE(error, std::string::npos) << *site.error;
    EXPECT_NE(warning, std::string::npos) << *site.error;
    // npos is the largest value, so a missing warning would pass this comparison; the checks above
    // are what catch it.
    EXPECT_LT(error, warning);
}

}  // namespace

namespace {

// The page an ordered loop found no key in is named from the collection as the pass listed it:
// with drafts left out, the drafts in the folder are no elements.
TEST(ServeSite, NamesTheCollectionElementAsThePassListedIt)
{
    // The extra lines have to come before "(^-^)", which ends the front matter and starts the
    // text.
    auto post = [](std::string_view extra) {
        return "\"title\" >~< \"T\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n" + std::string{extra}
        + "(^-^)\nText.\n";
    };
    // The drafts do have the date the loop sorts by, so the one page without it is the published
    // one.
    std::string const dated = "\"draft\" >~< true\n\"user_config\" >~< |\n    \"date\" >~< \"2026-01-01\"\n|\n";
    e2e::TempDir dir;
    // Several drafts, so that a list of the folder's files would put one at index 0.
    e2e::write_files(
        dir / "site",
        {{"config.rux", "\"dist_dir\" >~< \"out\"\n\"iter_content\" >~< [\"posts\"]\n"},
         {"layouts/page.layout", "{{ for p in site.iter_content.posts by data.user_config.date }}{{ endfor }}"},
         {"posts/a.epelta", post(dated)},
         {"posts/b.epelta", post(dated)},
         {"posts/c.epelta", post(dated)},
         {"posts/d.epelta", post(dated)},
         {"posts/undated.epelta", post("")}});
    // With the four drafts left out, undated.epelta is the sole element and has index 0. A list of
    // all five files in name order would have a.epelta there, and the note would blame a page that
    // has its date.
    verdel::dev::SiteSnapshot site = verdel::dev::render_snapshot(dir / "site", nullptr, verdel::Drafts::Leave);
    ASSERT_TRUE(site.error.has_value());
    EXPECT_NE(site.error->find("the element at index 0 has no string there"), std::string::npos) << *site.error;
    EXPECT_NE(site.error->find("/site/posts/undated.epelta: note: this page is the element at index 0 of "
                               "'site.iter_content.posts'\n"),
              std::string::npos)
        << *site.error;
    EXPECT_NE(site.error->find("hint: an ordered loop needs a string at its key in every element; "
                               "posts/undated.epelta has none\n"),
              std::string::npos)
        << *site.error;
}

}  // namespace
