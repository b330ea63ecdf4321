// verdel-dev new: the site it writes builds with verdel as it is, and it never touches a
// directory that holds anything.
#include <filesystem>

#include <gtest/gtest.h>

#include "dev_process.h"

namespace {

// Runs the two programs in turn: verdel-dev writes the site, verdel builds it untouched, and the
// checks then read the files under public. The ASSERTs stop the test early, since later checks
// would only repeat a failed command.
TEST(NewSite, WritesASiteThatBuildsAndPrintsTheNextCommands)
{
    e2e::TempDir dir;
    // The space in the name is deliberate work for the printed commands, which must quote the path
    // to be pasted into a shell.
    std::string site = dir / "my site";
    e2e::Outcome made = dev_test::run_dev({"new", site});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out,
              "Wrote a new site to " + site + ". Try it:\n  verdel-dev serve '" + site + "'\n  verdel build '" + site
                  + "'\n");

    // The output directory is not passed, so public comes from the config the new site brought
    // along.
    e2e::Outcome built = e2e::run_verdel({"build", site});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    std::string home = e2e::read_file(site + "/public/index.html");
    EXPECT_NE(home.find("<a href=\"/posts/first-post\">First post</a>"), std::string::npos) << home;
    EXPECT_NE(home.find("<a href=\"/posts/second-post\">Second post</a>"), std::string::npos) << home;
    EXPECT_NE(home.find("<link rel=\"stylesheet\" href=\"/static/style.css\">"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(site + "/public/static/style.css"));
    EXPECT_TRUE(std::filesystem::is_regular_file(site + "/public/posts/second-post/index.html"));
    // What a published site needs, with the draft in none of it.
    EXPECT_NE(home.find("Titles with &amp; and &lt;b&gt;</a>, 12 November 2026"), std::string::npos) << home;
    // The title must be escaped exactly once in the XML; a second pass would turn &amp; into
    // &amp;amp;.
    std::string feed = e2e::read_file(site + "/public/feed.xml");
    EXPECT_NE(feed.find("<title>Titles with &amp; and &lt;b&gt;</title>"), std::string::npos) << feed;
    EXPECT_NE(feed.find("<pubDate>Tue, 03 Nov 2026 00:00:00 +0000</pubDate>"), std::string::npos) << feed;
    EXPECT_NE(e2e::read_file(site + "/public/sitemap.xml").find("<loc>https://example.org/posts/first-post</loc>"),
              std::string::npos);
    EXPECT_NE(e2e::read_file(site + "/public/robots.txt").find("Sitemap: https://example.org/sitemap.xml"),
              std::string::npos);
    EXPECT_NE(e2e::read_file(site + "/public/404.html").find("<h1>Page not found</h1>"), std::string::npos);
    // The draft must have no page of its own, and the loop below makes sure that no list, feed or
    // sitemap names it either.
    EXPECT_FALSE(std::filesystem::exists(site + "/public/posts/third-post"));
    for (auto const& [path, text] : e2e::snapshot(site + "/public"))
        EXPECT_EQ(text.find("third-post"), std::string::npos) << path;
}

// The directory exists already, so the files must land directly in it.
TEST(NewSite, AcceptsAnEmptyDirectory)
{
    e2e::TempDir dir;
    e2e::Outcome made = dev_test::run_dev({"new", dir.path()});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "config.rux"));
}

// Every refusal runs against one prepared tree, and a single snapshot at the end shows whether any
// of them left something behind.
TEST(NewSite, RefusesWithoutTouchingAnything)
{
    e2e::TempDir dir;
    e2e::write_files(dir.path(), {{"full/notes.txt", "keep me\n"}, {"a-file", "x\n"}});
    std::filesystem::create_directory(dir / "empty");
    // A check that follows links would report this path as missing, yet the name is taken and must
    // be refused.
    std::filesystem::create_symlink(dir / "nowhere", dir / "link");  // leads nowhere
    // Taken after the setup, so that it holds the state which the runs have to leave alone.
    auto before = e2e::snapshot(dir.path());

    // A refused directory exits with 1; wrong usage exits with 2 and prints the usage line.
    struct Case {
        std::string name;
        std::vector<std::string> words;
        std::string err;
        int status = 1;
    };
    // In the expected messages / binds tighter than +, so dir / "full" is joined into a path
    // before the quotes are put around it.
    Case const cases[] = {
        {"non-empty directory",
         {"new", dir / "full"},
         "verdel-dev new: \"" + dir / "full" + "\" is not empty; nothing was written. Give a new or empty directory\n"},
        {"a file",
         {"new", dir / "a-file"},
         "verdel-dev new: \"" + dir / "a-file" + "\" exists and is not a directory\n"},
        {"a link leading nowhere",
         {"new", dir / "link"},
         "verdel-dev new: \"" + dir / "link" + "\" exists and is not a directory\n"},
        {"no directory",
         {"new"},
         "verdel-dev new: which directory? Give a new or empty one\nUsage: verdel-dev new DIR\n",
         2},
        {"two directories",
         {"new", dir / "x", dir / "y"},
         "verdel-dev new: one directory only\nUsage: verdel-dev new DIR\n",
         2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Outcome outcome = dev_test::run_dev(c.words);
        EXPECT_EQ(outcome.status, c.status);
        // Messages of refusal go to standard error alone.
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
    EXPECT_EQ(e2e::snapshot(dir.path()), before);
}

}  // namespace
