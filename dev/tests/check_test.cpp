// verdel-dev check against the real binaries: located output per source of failure, and the
// promise that check finds no error exactly when `verdel test` on a fresh output succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/lint.h"
#include "runner.h"
#include "site_cases.h"

namespace {

using e2e::Files;
using e2e::Outcome;
using e2e::TempDir;

using site_cases::copying;
using site_cases::front;
using site_cases::project;
using site_cases::working;

// A project written into the directory "site" below a temporary root, with the two programs that
// are run on it. Both start in the root and name the project as plain "site", so expected reports
// can spell paths such as "site/config.rux" without the temporary directory's name. An output that
// climbs one level out of the project, as "static/../../out" does, still lands below the root,
// where a snapshot of the root covers it.
struct Project {
    TempDir root;
    explicit Project(Files const& files) { e2e::write_files(root.path() + "/site", files); }
    // Extra words follow the directory, so check({"--format", "json"}) runs "check site --format
    // json". The exit status is not judged here: the caller gets it together with both output
    // streams, since many tests expect a failing one.
    Outcome check(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> words{"check", "site"};
        words.insert(words.end(), extra.begin(), extra.end());
        return e2e::run_program(VERDEL_DEV_BINARY, words, e2e::in_directory(root.path()));
    }
    // Runs the other binary on the same files from the same directory, so its status and message
    // can be held against those of check() without adjusting paths.
    Outcome test() const { return e2e::run_program(VERDEL_BINARY, {"test", "site"}, e2e::in_directory(root.path())); }
};

// One fixture, used in two ways: expect_reports compares the whole of out, while
// AgreesWithTheBuild takes only the name and the files and lets the real build decide what is
// right. A case added to either list below is therefore tested both ways.
struct Case {
    std::string_view name;
    // Usually made by project(), which lays the given files over a working project. "copies but no
    // page" lists its two files directly instead, because it must have no page at all.
    Files files;
    // All of standard output, byte for byte. Places count from 1, in characters and not bytes: in
    // "Über uns (kurz)." the first letter takes two bytes but one column, which puts "(" at column
    // 10. The templating messages count their own columns from 0, so "column 11" inside the
    // message for "<h1>{ page.titel }</h1>" belongs to the place 1:12.
    std::string_view out;
};

// One broken fixture per source of failure, with its exact report.
std::vector<Case> const broken_cases = {
    {"config", project({{"config.rux", "\"dist_dir\" >~< 5\n"}}),
     "site/config.rux:1:16: error: RUX error: invalid type: integer `5`, expected a string\n"
     "    1 | \"dist_dir\" >~< 5\n"
     "      |                ^\n"
     "1 file checked, 1 error found.\n"},
    {"data file", project({{"data/links.rux", "\"items\" >~< 5\n"}}),
     "site/data/links.rux:1:13: error: RUX error: invalid type: integer `5`, expected a sequence\n"
     "    1 | \"items\" >~< 5\n"
     "      |             ^\n"
     "6 files checked, 1 error found.\n"},
    {"front matter",
     project({{"about.epelta", "\"title\" >~< \"About\"\n\"layout\" >~< \"page\"\n(^-^)\nAbout us.\n"}}),
     "site/about.epelta:3: error: Pelta error: missing field `description`\n"
     "    3 | (^-^)\n"
     "hint: add \"description\" >~< \"...\" to the front matter\n"
     "6 files checked, 1 error found.\n"},
    {"body", project({{"about.epelta", front + "(^-^)\nAbout us.\n\u00dcber uns (kurz).\n"}}),
     "site/about.epelta:6:10: error: Pelta error: Expected an inline element.\n"
     "    6 | \u00dcber uns (kurz).\n"
     "      |          ^\n"
     "hint: \"(\" is markup in page text; write &lpar; where you mean the character itself\n"
     // Every stray character of the body, not only the one the build stops at.
     "site/about.epelta:6:15: error: Pelta error: Expected an inline element.\n"
     "    6 | \u00dcber uns (kurz).\n"
     "      |               ^\n"
     "hint: \")\" is markup in page text; write &rpar; where you mean the character itself\n"
     "6 files checked, 2 errors found.\n"},
    {"body on the separator's line", project({{"about.epelta", front + "(^-^) a $\n"}}),
     "site/about.epelta:4:9: error: Pelta error: Expected an inline element.\n"
     "    4 | (^-^) a $\n"
     "      |         ^\n"
     "hint: \"$\" is markup in page text; write &dollar; where you mean the character itself\n"
     "6 files checked, 1 error found.\n"},
    {"address in a link", project({{"about.epelta", front + "(^-^)\nRead >(%[docs][the guide][/user_guide])<\n"}}),
     "site/about.epelta:5:32: error: Pelta error: Expected a token of type \"CloseSquare\"!\n"
     "    5 | Read >(%[docs][the guide][/user_guide])<\n"
     "      |                                ^\n"
     "hint: \"_\" is markup in page text; write &lowbar; where you mean the character itself\n"
     "6 files checked, 1 error found.\n"},
    {"a third piece", project({{"about.epelta", front + "(^-^)\nAbout us.\n\t(^-^) more\n"}}),
     "site/about.epelta:6:2: error: Pelta error: Could not deserialize string.\n"
     "    6 | \t(^-^) more\n"
     "      | \t^\n"
     "hint: a page has one (^-^) line; to show (^-^) in the body, write &lpar;^-^&rpar;\n"
     "6 files checked, 1 error found.\n"},
    {"layout compile", project({{"layouts/page.layout", "<style>body {\ncolor: red; }</style>{ page.content }\n"}}),
     "site/layouts/page.layout:1:13: error: Templating error: Failed to parse the template (line 1, column 12). Reason: Expected "
     "a closing '}' but found end-of-line instead.\n"
     "    1 | <style>body {\n"
     "      |             ^\n"
     "hint: a \"{\" opens a value tag; write \\{ for a literal brace (in CSS, say)\n"
     "site/about.epelta: note: the page being rendered\n"
     "6 files checked, 1 error found.\n"},
    {"layout render", project({{"layouts/page.layout", "<h1>{ page.titel }</h1>\n"}}),
     "site/layouts/page.layout:1:12: error: Templating error: Encountered rendering error on line 1, column 11. Reason: Failed to "
     "find value 'titel' from path 'page.titel'. Available values at this level are 'content', 'data', 'url'\n"
     "    1 | <h1>{ page.titel }</h1>\n"
     "      |            ^\n"
     "hint: nothing is named 'titel' there; the message lists the names that are\n"
     "site/about.epelta: note: the page being rendered\n"
     "6 files checked, 1 error found.\n"},
    {"missing layout",
     project({{"about.epelta", "\"title\" >~< \"About\"\n\"layout\" >~< \"post\"\n\"description\" >~< \"More\"\n"}}),
     "site/about.epelta:2:14: error: I/O error: No such file or directory (os error 2)\n"
     "    2 | \"layout\" >~< \"post\"\n"
     "      |              ^\n"
     "hint: the page names the layout \"post\", and layouts/post.layout does not exist\n"
     "6 files checked, 1 error found.\n"},
    {"called layout",
     project({{"layouts/page.layout", "{{ call parts/head with page }}{ page.content }\n"},
              {"layouts/parts/head.layout", "<title>\n{ data.titel }</title>\n"}}),
     "site/layouts/parts/head.layout:2:8: error: Templating error: Call to sub-template \"parts/head\" on line 1, column 0 failed. "
     "Reason: Encountered rendering error on line 2, column 7. Reason: Failed to find value 'titel' from path 'data.titel'. "
     "Available values at this level are 'description', 'layout', 'title', 'user_config'\n"
     "    2 | { data.titel }</title>\n"
     "      |        ^\n"
     "hint: nothing is named 'titel' there; the message lists the names that are\n"
     "site/about.epelta: note: the page being rendered\n"
     "6 files checked, 1 error found.\n"},
    {"copy source",
     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"logo.png\"]\n"}}),
     "site/config.rux:2:29: error: The following path could not be processed: \"site/logo.png\"!\n"
     "    2 | \"copy_files\" >~< [\"static\", \"logo.png\"]\n"
     "      |                             ^\n"
     "hint: copy_files lists \"logo.png\", which is not in the project; add it or remove the entry\n"
     "7 files checked, 1 error found.\n"},
};

// Each case's exact report, its failing status, and nothing on standard error.
void expect_reports(std::vector<Case> const& cases)
{
    // A fresh project per case keeps one fixture's files out of the next. The expectations do not
    // stop the loop, so one run shows all the cases that differ, and the trace names the case a
    // failure belongs to.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Project site(c.files);
        Outcome outcome = site.check();
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
        // The status says only that errors were found, not how many: the "body" case has two and
        // still ends with 1. Bad arguments end with 2, see RefusesBadArguments.
        EXPECT_EQ(outcome.status, 1);
    }
}

// Covers errors in what the project contains; PlaysOutWhatTheBuildWrites runs the same comparison
// for errors that arise only from writing the output.
TEST(Check, ReportsEachSourceOfFailureLocated) { expect_reports(broken_cases); }

TEST(Check, WorkingProjectHasNoError)
{
    // The baseline for the totals elsewhere: the working project counts as 6 files. Adding or
    // removing a file in that shared fixture shifts the "files checked" figures expected
    // throughout these tests.
    Project site(working);
    Outcome outcome = site.check();
    EXPECT_EQ(outcome.out, "6 files checked, 0 errors found.\n");
    EXPECT_EQ(outcome.status, 0);
}

// An output that is, or lies inside, a source folder builds once and then undoes the next build:
// check warns, naming dist_dir and the folder, and still agrees with the build (status 0).
TEST(Check, WarnsWhenTheOutputLiesInASourceFolder)
{
    // A project whose dist_dir points into one of its own sources, by a plain path or through a
    // link.
    struct Folder {
        std::string_view name;
        Files files;
        std::string_view link;  // made in the project to point at "static", when not empty
        // The source folder the warning must name, which is not the output itself: a dist_dir of
        // "posts/out" is reported as lying inside "posts".
        std::string_view folder;
    };
    Folder const cases[] = {
        {"inside a collection",
         project({{"config.rux", "\"dist_dir\" >~< \"posts/out\"\n\"iter_content\" >~< [\"posts\"]\n"},
                  {"posts/one.epelta", front}}),
         "", "posts"},
        {"the layouts folder itself", project({{"config.rux", "\"dist_dir\" >~< \"layouts\"\n"}}), "", "layouts"},
        {"inside a copy entry through a link",
         project({{"config.rux", "\"dist_dir\" >~< \"public/out\"\n\"copy_files\" >~< [\"static\"]\n"}}), "public",
         "static"},
    };
    for (Folder const& c : cases) {
        SCOPED_TRACE(c.name);
        Project site(c.files);
        // The link's target is relative, so it resolves from the project directory: with "public"
        // leading to "static", the dist_dir "public/out" is really static/out. Comparing the two
        // paths as text would not find that.
        if (!c.link.empty())
            std::filesystem::create_directory_symlink("static", site.root.path() + "/site/" + std::string{c.link});
        Outcome outcome = site.check();
        EXPECT_EQ(outcome.status, 0) << outcome.out;
        // The place ends after the line number because the column is not what is tested here;
        // dist_dir stands on the first line of the config in all three cases.
        std::string const config = "site/config.rux:1:";
        EXPECT_NE(outcome.out.find(config), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("warning: \"dist_dir\" is \""), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("which is or lies inside the source folder \"" + std::string{c.folder} + "\""),
                  std::string::npos)
            << outcome.out;
        // The full closing words pin the count to exactly one warning, so a folder reported twice
        // would fail here.
        EXPECT_TRUE(outcome.out.ends_with(" checked, 0 errors and 1 warning found.\n")) << outcome.out;
        // Runs after check, because a build may create the output inside the source folder, and
        // check has to see the project as it was before its first build.
        EXPECT_EQ(site.test().status, 0);
    }
    // The counterpart: an ordinary project must not mention a warning anywhere, not even as "0
    // warnings" in the closing line.
    Project plain(working);
    EXPECT_EQ(plain.check().out.find("warning"), std::string::npos);
}

// Drafts are checked, as serve shows them, though build leaves them out.
TEST(Check, ChecksDraftsToo)
{
    // The draft names a layout that does not exist, so it can only be reported if drafts are
    // rendered too. The other pages are sound, which leaves the draft as the one possible cause of
    // the failing status.
    Project site(project({{"idea.epelta",
                           "\"title\" >~< \"Idea\"\n\"layout\" >~< \"nope\"\n\"description\" >~< "
                           "\"d\"\n\"draft\" >~< true\n"}}));
    Outcome outcome = site.check();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("site/idea.epelta"), std::string::npos) << outcome.out;
    // Here the two programs differ on purpose: check fails and the build succeeds. A project with
    // a broken draft must therefore stay out of the lists given to expect_agreement, which demands
    // the same outcome from both.
    EXPECT_EQ(site.test().status, 0);
}

// The pass goes on past a failure: every broken page is reported, each once, in walk order;
// pages sharing a broken layout report the layout once.
TEST(Check, ReportsEveryBrokenFileOnce)
{
    // Four separate faults: a stray character, missing front matter fields, a second separator,
    // and a layout with an unknown name. The first three pages fail on their own text, so the
    // layout's error has to come from the sound pages of the base project that use it. Three added
    // pages bring the 6 files to 9; the layout replaces one already counted.
    Project site(project({
        {"a.epelta", front + "(^-^)\nA $ sign\n"},
        {"b.epelta", "\"title\" >~< \"B\"\n"},
        {"c.epelta", front + "(^-^)\nx(^-^)y\n"},
        {"layouts/page.layout", "{ page.titel }"},
    }));
    Outcome outcome = site.check();
    EXPECT_EQ(outcome.status, 1);
    for (std::string_view expected :
         {"site/a.epelta:5:3: error: Pelta error: Expected an inline element.\n",
          "site/b.epelta:1: error: Pelta error: missing field `layout`\n",
          "site/c.epelta:5:2: error: Pelta error: Could not deserialize string.\n",
          "site/layouts/page.layout:1:8: error: Templating error: Encountered rendering error on line 1, column 7."})
        EXPECT_NE(outcome.out.find(expected), std::string::npos) << expected;
    // The first and the last occurrence are the same, so the layout is named once. Both searches
    // would also agree if it were not named at all, which is why the loop above has to look for
    // its report first.
    EXPECT_EQ(outcome.out.find("layouts/page.layout"), outcome.out.rfind("layouts/page.layout"));
    EXPECT_TRUE(outcome.out.ends_with("9 files checked, 4 errors found.\n")) << outcome.out;
}

// In JSON mode standard output holds only JSON, one object per line and the summary last, so a
// program can read it line by line; the closing sentence meant for people moves to standard error.
// The page's errors come before the config's, as copying is checked after the pages, and a broken
// page does not keep the missing copy source from being reported.
TEST(Check, JsonLinesCarryTheSameDiagnostics)
{
    Project site(
        project({{"about.epelta", front + "(^-^)\nPrices (in euro)\n"},
                 {"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"logo.png\"]\n"}}));
    Outcome outcome = site.check({"--format", "json"});
    EXPECT_EQ(
        outcome.out,
        "{\"file\":\"site/about.epelta\",\"project_file\":\"about.epelta\",\"line\":5,\"column\":8,\"severity\":\"error\",\"message\":\"Pelta error: Expected "
        "an inline element.\",\"hint\":\"\\\"(\\\" is markup in page text; write &lpar; where you mean the character "
        "itself\",\"notes\":[]}\n"
        "{\"file\":\"site/about.epelta\",\"project_file\":\"about.epelta\",\"line\":5,\"column\":16,\"severity\":"
        "\"error\",\"message\":\"Pelta error: Expected an inline element.\",\"hint\":\"\\\")\\\" is markup in page text; "
        "write &rpar; where you mean the character itself\",\"notes\":[]}\n"
        "{\"file\":\"site/config.rux\",\"project_file\":\"config.rux\",\"line\":2,\"column\":29,\"severity\":\"error\","
        "\"message\":\"The following path could not be processed: \\\"site/logo.png\\\"!\",\"hint\":\"copy_files lists "
        "\\\"logo.png\\\", which is not in the project; add it or remove the entry\",\"notes\":[]}\n"
        "{\"summary\":{\"files\":7,\"errors\":3,\"warnings\":0}}\n");
    EXPECT_EQ(outcome.err, "7 files checked, 3 errors found.\n");
    EXPECT_EQ(outcome.status, 1);
}

// Ten stray characters of nine kinds on three lines, after a multi-byte character and at the
// ends of lines; each is reported at the character itself.
std::string const strays_body = "Prices rose 80% (mostly in the evenings) \u2014 see my_notes.txt\n"
                                "2 * 3 = 6 and 5 < 7, in $\n"
                                "[the docs](https://example.org/a_b) and [1]\n";

// Checks the places of all ten reports in order, then samples the texts. The dash on the first
// line is one column although it takes three bytes, so "_" in "my_notes" is at 5:50. The brackets
// of the real link on the third line are not strays: only the "_" in its address, at 7:33, and the
// pair around "1" are reported.
TEST(Check, ReportsEveryStrayCharacterOfAPage)
{
    Project site(project({{"about.epelta", front + "(^-^)\n" + strays_body}}));
    Outcome outcome = site.check();
    EXPECT_EQ(outcome.status, 1);
    std::vector<std::string> places;
    // Collects the place of each report. The 13 is the length of "about.epelta:", and the text
    // from there to the next ": " is the place: "about.epelta:5:15: error" gives "5:15". The
    // search begins again one character further on, so it always moves forward.
    for (std::size_t at = outcome.out.find("about.epelta:"); at != std::string::npos;
         at = outcome.out.find("about.epelta:", at + 1))
        places.push_back(outcome.out.substr(at + 13, outcome.out.find(": ", at) - at - 13));
    EXPECT_EQ(
        places,
        (std::vector<std::string>{"5:15", "5:17", "5:40", "5:50", "6:3", "6:17", "6:25", "7:33", "7:41", "7:43"}));
    // One sample per kind of hint rather than the whole output. "_", "<" and "*" could open a
    // span, so their hints say how that span is closed, while "$" and "[" are simply called
    // markup.
    for (std::string_view expected : {
             "about.epelta:5:50: error: Pelta error: Expected an inline element.\n"
             "    5 | Prices rose 80% (mostly in the evenings) \u2014 see my_notes.txt\n"
             "      |                                                  ^\n"
             "hint: \"_\" opens bold text, which must close on its line: write &lowbar; where you mean the character "
             "itself\n",
             "about.epelta:6:25: error: Pelta error: Expected a token of type \"CloseAngle\"!\n"
             "    6 | 2 * 3 = 6 and 5 < 7, in $\n"
             "      |                         ^\n"
             "hint: \"$\" is markup in page text; write &dollar; where you mean the character itself\n",
             "hint: \"<\" opens code, written <code> on one line: write &lt; where you mean the character itself\n",
             "hint: \"*\" opens italic text, which must close on its line: write &ast; where you mean the character "
             "itself\n",
             "hint: a link is written [text](address), each part text only: write \"_\" in it as &lowbar;\n",
             "hint: \"[\" is markup in page text; write &lsqb; where you mean the character itself\n",
         })
        EXPECT_NE(outcome.out.find(expected), std::string::npos) << expected << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("6 files checked, 10 errors found.\n")) << outcome.out;
}

// --fix writes the ten references and nothing else; the page then builds and shows the
// characters as written, and a second --fix finds nothing to do. Other files keep their bytes
// and times.
TEST(Check, FixRewritesTheReportedCharactersOnly)
{
    // The second page uses the same characters correctly, as a closed bold span, a code span and a
    // finished reference. It must come through untouched, which shows that the fix follows the
    // reported places and does not replace characters wholesale.
    Project site(project({{"about.epelta", front + "(^-^)\n" + strays_body},
                          {"notes.epelta", front + "(^-^)\nIt builds: _bold_, <code> and A &amp; B.\n"}}));
    namespace fs = std::filesystem;
    // Everything is dated a day back, so any rewrite gives a visibly newer time. With fresh files,
    // a rewrite within the file system's time resolution could pass unnoticed.
    auto const old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (auto const& entry : fs::recursive_directory_iterator(site.root.path()))
        fs::last_write_time(entry.path(), old_time);
    // Only regular files are recorded. A directory's time also changes when an entry in it is
    // created or renamed, so it says nothing about whether a file's content was written.
    auto times = [&] {
        std::map<std::string, fs::file_time_type> found;
        for (auto const& entry : fs::recursive_directory_iterator(site.root.path()))
            if (entry.is_regular_file())
                found[entry.path().string()] = fs::last_write_time(entry.path());
        return found;
    };
    // Both records must be taken before --fix runs and after the dates are set back. The snapshot
    // shows files that appear, vanish or change; the times show a file rewritten with the same
    // bytes, which the snapshot cannot.
    auto before = e2e::snapshot(site.root.path());
    auto times_before = times();

    // --fix is followed by an ordinary check of the rewritten files, so the output has both parts,
    // and the status 0 belongs to the state after the fix: the ten errors found before no longer
    // count.
    Outcome fixed = site.check({"--fix"});
    EXPECT_EQ(fixed.out,
              "fixed: site/about.epelta (10 characters)\n10 characters fixed in 1 file.\n"
              "7 files checked, 0 errors found.\n");
    EXPECT_EQ(fixed.status, 0);
    std::string const page = site.root.path() + "/site/about.epelta";
    EXPECT_EQ(e2e::read_file(page),
              front
                  + "(^-^)\n"
                    "Prices rose 80&percnt; &lpar;mostly in the evenings&rpar; \u2014 see my&lowbar;notes.txt\n"
                    "2 &ast; 3 = 6 and 5 &lt; 7, in &dollar;\n"
                    "[the docs](https://example.org/a&lowbar;b) and &lsqb;1&rsqb;\n");
    auto after = e2e::snapshot(site.root.path());
    auto times_after = times();
    // The snapshot names files relative to the root, while the times are kept under full paths;
    // that is why the fixed page is left out by "site/about.epelta" here and by the variable page
    // below.
    after.erase("site/about.epelta");
    before.erase("site/about.epelta");
    EXPECT_EQ(after, before);  // no other file, and no temporary file left behind
    for (auto const& [path, time] : times_before) {
        if (path != page) {
            // A file missing from the second record would be given a default time by the lookup
            // and fail the comparison, so a lost file does not slip through.
            EXPECT_EQ(times_after[path], time) << path;
        }
    }
    EXPECT_NE(times_after[page], times_before[page]);

    // The build creates site/public, so it has to come after the comparisons above, which would
    // otherwise take the output for files left behind by the fix.
    Outcome built = e2e::run_program(VERDEL_BINARY, {"build", "site"}, e2e::in_directory(site.root.path()));
    EXPECT_EQ(built.status, 0) << built.err;
    std::string const html = e2e::read_file(site.root.path() + "/site/public/about/index.html");
    // The references reach the HTML as they stand, and the browser turns them into characters. The
    // link must still be a link, with the replaced "_" inside its address.
    EXPECT_NE(
        html.find("<p>2 &ast; 3 = 6 and 5 &lt; 7, in &dollar;</p><p><a href=\"https://example.org/a&lowbar;b\">the "
                  "docs</a> and &lsqb;1&rsqb;</p>"),
        std::string::npos)
        << html;

    // Text and time are read again just before the second run, so that they describe the file as
    // that run finds it. Equal text alone would not do: the unchanged time shows that a page with
    // nothing to fix is not written at all.
    std::string const fixed_text = e2e::read_file(page);
    auto const fixed_time = fs::last_write_time(page);
    Outcome again = site.check({"--fix"});
    EXPECT_EQ(again.out, "0 characters fixed in 0 files.\n7 files checked, 0 errors found.\n");
    EXPECT_EQ(e2e::read_file(page), fixed_text);
    EXPECT_EQ(fs::last_write_time(page), fixed_time);
}

// What --fix cannot decide is left for the check that follows it; the mode of a fixed file stays.
TEST(Check, FixLeavesWhatItCannotDecide)
{
    // The "%" has a plain replacement, but the link lacks its closing ")<", and no reference can
    // supply that.
    Project site(project({{"about.epelta", front + "(^-^)\n50% off >(%[a][b][/c]\n"}}));
    std::string const page = site.root.path() + "/site/about.epelta";
    // Read and write for the owner alone is narrower than the mode a new file usually gets, so a
    // fix that replaced the page by a newly created file without carrying the mode over would be
    // noticed.
    std::filesystem::permissions(page, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Outcome outcome = site.check({"--fix", "--format", "json"});
    // With JSON on standard output, the account of the fix goes to standard error along with the
    // closing sentence; in text mode both are on standard output.
    EXPECT_EQ(outcome.err,
              "fixed: site/about.epelta (1 character)\n1 character fixed in 1 file.\n"
              "6 files checked, 1 error found.\n");
    // Column 29 is the end of the line after the fix. "%" became the eight characters of
    // "&percnt;", which moves the end from column 22 to 29, so the error must have been found in
    // the rewritten file and not remembered from before.
    EXPECT_EQ(outcome.out,
              "{\"file\":\"site/about.epelta\",\"project_file\":\"about.epelta\",\"line\":5,\"column\":29,\"severity\":"
              "\"error\",\"message\":\"Pelta error: Expected a token of type \\\"CloseBracket\\\"!\",\"hint\":null,"
              "\"notes\":[]}\n"
              "{\"summary\":{\"files\":6,\"errors\":1,\"warnings\":0}}\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(e2e::read_file(page), front + "(^-^)\n50&percnt; off >(%[a][b][/c]\n");
    EXPECT_EQ(std::filesystem::status(page).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Markdown habits build, so they are warnings: shown, counted apart, and the status stays 0.
TEST(Check, WarnsOfMarkdownHabits)
{
    // Three lines of body give five warnings: the "#" line, the opening "**", the two tags, and
    // the wrapped line. The closing "**" gets none of its own, and the tags are reported one by
    // one, at columns 19 and 25.
    Project site(project({{"about.epelta",
                           front
                               + "(^-^)\n# Heading\nSome **bold** and <em>em</em>, a line that\n"
                                 "wraps here.\n"}}));
    Outcome outcome = site.check();
    EXPECT_EQ(outcome.out,
              "about.epelta:5:1: warning: a line that starts with \"#\" is a comment, left out of the page\n"
              "    5 | # Heading\n"
              "      | ^\n"
              "hint: a heading is written <3 Title, one level smaller with each extra <3\n"
              "about.epelta:6:6: warning: \"**\" is an empty italic span, not bold\n"
              "    6 | Some **bold** and <em>em</em>, a line that\n"
              "      |      ^\n"
              "hint: bold is written _bold_, italic *italic*\n"
              "about.epelta:6:19: warning: \"<em>\" is code, shown as the text \"em\"\n"
              "    6 | Some **bold** and <em>em</em>, a line that\n"
              "      |                   ^\n"
              "hint: pelta has no HTML tags: write _bold_ or *italic*, or &lt; and &gt; to show a tag as text\n"
              "about.epelta:6:25: warning: \"</em>\" is code, shown as the text \"/em\"\n"
              "    6 | Some **bold** and <em>em</em>, a line that\n"
              "      |                         ^\n"
              "hint: pelta has no HTML tags: write _bold_ or *italic*, or &lt; and &gt; to show a tag as text\n"
              "about.epelta:7:1: warning: this line is a paragraph of its own, not the rest of the one above\n"
              "    7 | wraps here.\n"
              "      | ^\n"
              "hint: every line break ends a paragraph: join the two lines, or leave a blank line between paragraphs\n"
              "6 files checked, 0 errors and 5 warnings found.\n");
    EXPECT_EQ(outcome.status, 0);

    // Only the first object and the summary are compared, as the text run above has already fixed
    // all five warnings. Severity and the separate count tell a reader of the JSON that nothing
    // here is an error.
    Outcome json = site.check({"--format", "json"});
    EXPECT_TRUE(
        json.out.starts_with("{\"file\":\"about.epelta\",\"project_file\":\"about.epelta\",\"line\":5,"
                             "\"column\":1,\"severity\":\"warning\",\"message\":\"a line that starts with "
                             "\\\"#\\\" is a comment, left out of the page\",\"hint\":\"a heading is written <3 "
                             "Title, one level smaller with each extra <3\",\"notes\":[]}\n"))
        << json.out;
    EXPECT_TRUE(json.out.ends_with("{\"summary\":{\"files\":6,\"errors\":0,\"warnings\":5}}\n")) << json.out;
    EXPECT_EQ(json.err, "6 files checked, 0 errors and 5 warnings found.\n");
    EXPECT_EQ(json.status, 0);

    // One front-matter key silences a page, and verdel passes over it: the page is built to the
    // same bytes with it and without.
    std::string const habits = "(^-^)\n# Heading\n**x**\n";
    // The key stands in one page only. The index page has a habit of its own and must still be
    // warned of, which shows that the key does not silence the whole project.
    Project quiet(project({{"about.epelta", front + "\"markdown_warnings\" >~< \"off\"\n" + habits},
                           {"index.epelta", front + "(^-^)\n## Two\n"}}));
    Outcome silenced = quiet.check();
    EXPECT_EQ(silenced.out.find("about.epelta"), std::string::npos) << silenced.out;
    EXPECT_NE(silenced.out.find("index.epelta:5:1: warning: "), std::string::npos) << silenced.out;
    EXPECT_TRUE(silenced.out.ends_with("6 files checked, 0 errors and 1 warning found.\n")) << silenced.out;
    EXPECT_EQ(silenced.status, 0);
    // The same page without the key, to compare the built bytes. The index pages of the two
    // projects differ, so only the about page can be compared.
    Project loud(project({{"about.epelta", front + habits}}));
    // The loop takes pointers because a list of Project values would copy them; both builds have
    // to be in place under their own roots when the two pages are read below.
    for (Project const* built : {&quiet, &loud}) {
        Outcome build = e2e::run_program(VERDEL_BINARY, {"build", "site"}, e2e::in_directory(built->root.path()));
        EXPECT_EQ(build.status, 0) << build.err;
    }
    EXPECT_EQ(e2e::read_file(quiet.root.path() + "/site/public/about/index.html"),
              e2e::read_file(loud.root.path() + "/site/public/about/index.html"));
}

// The starter, the `new` site and the guide's markup examples are plain pelta: no warning.
TEST(Check, ShippedTextsRaiseNoWarning)
{
    // The starter is checked as a copy, so nothing is written to the source tree, and next to a
    // site that "new" has just created in the same root.
    TempDir root;
    std::filesystem::copy(std::string{VERDEL_SOURCE_DIR} + "/examples/starter", root.path() + "/starter",
                          std::filesystem::copy_options::recursive);
    // Drops an output that may have come along with the copy; it is no error if there is none.
    std::filesystem::remove_all(root.path() + "/starter/public");
    Outcome made = e2e::run_program(VERDEL_DEV_BINARY, {"new", "fresh"}, e2e::in_directory(root.path()));
    // Stops the test here when the site could not be made, since the checks below would then only
    // report a missing directory.
    ASSERT_EQ(made.status, 0) << made.err;
    for (std::string site : {"starter", "fresh"}) {
        Outcome outcome = e2e::run_program(VERDEL_DEV_BINARY, {"check", site}, e2e::in_directory(root.path()));
        EXPECT_EQ(outcome.out.find("warning"), std::string::npos) << outcome.out;
        // The space before the zero matters: without it "10 errors found." would match as well.
        EXPECT_TRUE(outcome.out.ends_with(" 0 errors found.\n")) << outcome.out;
    }
    std::string const guide = e2e::read_file(std::string{VERDEL_SOURCE_DIR} + "/docs/guide.md");
    std::size_t examples = 0;
    for (std::size_t at = guide.find("```pelta example="); at != std::string::npos;
         at = guide.find("```pelta example=", at + 1)) {
        std::size_t const body = guide.find('\n', at) + 1;
        // The search finds the line break before the closing fence, and the + 1 keeps that break
        // as the end of the text. With the body at 100 and the break at 120, the length is 21, the
        // characters 100 to 120.
        std::string const text = guide.substr(body, guide.find("\n```", body) + 1 - body);
        // The examples go straight to the warning function, without a project or a program run.
        // Each is given front matter and a separator first, because the function is handed a whole
        // page and not a bare body.
        EXPECT_TRUE(verdel::dev::habit_warnings("guide.epelta", front + "(^-^)\n" + text).empty()) << text;
        ++examples;
    }
    // Keeps the test from passing on nothing: if the guide's fences were written differently, the
    // loop would find no example and no expectation in it would run.
    EXPECT_GE(examples, 12u);
}

// A refusal leaves standard output empty, so a reader of the JSON never meets a half-formed
// answer, and ends with 2, apart from the 1 for errors found in a project. The directories "a" and
// "b" are not created here, because the words are judged before any project is looked at.
TEST(Check, RefusesBadArguments)
{
    struct Refusal {
        std::vector<std::string> words;
        std::string message;
    };
    for (Refusal const& c : {Refusal{{"check"}, "which project? Give its directory"},
                             Refusal{{"check", "a", "b"}, "one project directory only, not also \"b\""},
                             Refusal{{"check", "a", "--format"}, "--format needs a value"},
                             Refusal{{"check", "a", "--format", "xml"}, "--format is text, json or line, not \"xml\""},
                             Refusal{{"check", "a", "--fromat=json"}, "unknown option \"--fromat=json\""}}) {
        Outcome outcome = e2e::run_program(VERDEL_DEV_BINARY, c.words);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err,
                  "verdel-dev check: " + c.message
                      + "\nUsage: verdel-dev check DIR [--format text|json|line] [--fix]\n");
        EXPECT_EQ(outcome.status, 2);
    }
}

// Failures of what the build writes, in the order it writes; a failed copy is placed on its
// copy_files entry, as a missing source is.
std::vector<Case> const output_cases = {
    {"two copies of one file",
     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"more/static\"]\n"},
              {"more/static/site.css", "p {}\n"}}),
     "site/config.rux:2:29: error: Filesystem error: Path \"site/public/static/site.css\" exists\n"
     "    2 | \"copy_files\" >~< [\"static\", \"more/static\"]\n"
     "      |                             ^\n"
     "hint: the copy_files entry \"static\" writes this path too\n"
     "7 files checked, 1 error found.\n"},
    {"a copied file where a page is written",
     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"extra/index.html\"]\n"},
              {"extra/index.html", "<p>\n"}}),
     "site/config.rux:2:19: error: Filesystem error: Path \"site/public/index.html\" exists\n"
     "    2 | \"copy_files\" >~< [\"extra/index.html\"]\n"
     "      |                   ^\n"
     "hint: the page index.epelta writes this path too\n"
     "6 files checked, 1 error found.\n"},
    {"copies but no page",
     {{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\"]\n"}, {"static/site.css", "p {}\n"}},
     "site/config.rux:2:19: error: Filesystem error: No such file or directory (os error 2)\n"
     "    2 | \"copy_files\" >~< [\"static\"]\n"
     "      |                   ^\n"
     "hint: no page is written to the output directory, so it does not exist when copying starts\n"
     "2 files checked, 1 error found.\n"},
    {"an entry named twice: the second copy",
     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"static\"]\n"}}),
     "site/config.rux:2:29: error: Filesystem error: Path \"site/public/static/site.css\" exists\n"
     "    2 | \"copy_files\" >~< [\"static\", \"static\"]\n"
     "      |                             ^\n"
     "hint: the copy_files entry \"static\" writes this path too\n"
     "6 files checked, 1 error found.\n"},
};

// In these cases the sources are sound and only writing them out fails. A copied entry lands in
// the output under its last name, so "more/static" and "static" both write public/static/site.css.
// The error is placed on the later entry, at column 29, and the hint names what wrote the path
// first.
TEST(Check, PlaysOutWhatTheBuildWrites) { expect_reports(output_cases); }

// No error from check exactly when the build succeeds, the build's one message among check's,
// and the project left as it was.
void expect_agreement(Project const& site)
{
    // The order is essential: check runs first, on the untouched project, and the snapshot is
    // compared before the build runs, so that a change made by the build cannot be blamed on
    // check.
    auto before = e2e::snapshot(site.root.path());
    Outcome checked = site.check();
    EXPECT_EQ(e2e::snapshot(site.root.path()), before);
    Outcome built = site.test();
    // Compares success with success, not the status values themselves. A project that only raises
    // warnings has status 0 and counts as free of errors.
    EXPECT_EQ(checked.status == 0, built.status == 0) << checked.out << built.err;
    // The build stops at its first failure and gives one message, while check goes on, so the
    // message is looked for among check's reports instead of being compared with all of them.
    if (built.status != 0) {
        EXPECT_NE(checked.out.find("error: " + built.err), std::string::npos) << checked.out << built.err;
    }
}

// check and `verdel test` must agree on every fixture: no error exactly when the build succeeds,
// and the build's one message is among check's. check itself leaves the project as it was.
TEST(Check, AgreesWithTheBuild)
{
    std::vector<Case> cases = broken_cases;
    cases.insert(cases.end(), output_cases.begin(), output_cases.end());
    // These fixtures bring no expected report, and none is needed: the empty out is never read, as
    // the build's own result is the measure.
    for (site_cases::Named const& c : site_cases::placement_cases())
        cases.push_back({c.name, c.files, ""});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The project is a temporary that lives until the call returns, long enough for both
        // programs to run in its directory.
        expect_agreement(Project(c.files));
    }
}

// Links and ".." on the way to the output and to what is copied: the model of the output
// follows them as the system does, before and after the pass has made the directories.
TEST(Check, AgreesWithTheBuildThroughLinksAndDots)
{
    struct Linked {
        std::string_view name;
        Files files;
        // Links to make in the project, first the link's path and then the text it holds; cases
        // that need only "." or ".." leave the list out. A relative target resolves from the
        // directory the link is in, so {"up", "."} leads back to the project itself.
        std::vector<std::pair<std::string, std::string>> links = {};  // path in the project, what it holds
    };
    std::string const page = front + "(^-^)\nAbout us.\n";
    // Two moments matter for these paths. "mirror" leads to public/about, which does not exist
    // until the pages are written, and "public/about/../.." can be climbed only after that, when
    // it is the project again and "up/static" means its static folder. Resolving the copy entries
    // once at the start, or shortening ".." as text, would give a different answer from the build.
    Linked const cases[] = {
        // The system takes ".." after a link from where the link leads: the output is deep/public.
        {"a dist_dir through a link and ..",
         project({{"config.rux", copying("\"static\"", "lnk/../public")}, {"deep/inner/keep.txt", "k"}}),
         {{"lnk", "deep/inner"}}},
        {"a dist_dir inside a linked directory",
         project({{"config.rux", copying("\"static\"", "gen/out")}, {"real/keep.txt", "k"}}),
         {{"gen", "real"}}},
        {"a dist_dir that is a link", project({{"elsewhere/keep.txt", "k"}}), {{"public", "elsewhere"}}},
        {"a dist_dir through .. of a directory only the pass makes",
         project({{"config.rux", copying("\"static\"", "public/about/../docs")}, {"docs/guide.epelta", page}})},
        {"a dist_dir with dots", project({{"config.rux", copying("\"static\"", "./public/./")}})},
        {"a dist_dir that climbs out through ..", project({{"config.rux", copying("\"static\"", "static/../../out")}})},
        {"a copy entry through a link to the project",
         project({{"config.rux", copying("\"static\", \"up/static\"")}}),
         {{"up", "."}}},
        {"a copy entry through a link to a copied file's directory",
         project({{"config.rux", copying("\"more/site.css\"")}}),
         {{"more", "static"}}},
        {"a page directory made, then climbed out of by a copy entry",
         project({{"config.rux", copying("\"public/about/../about/index.html\"")}, {"more/about.epelta", page}})},
        {"a link that leads nowhere, copied", project({{"config.rux", copying("\"gone\"")}}), {{"gone", "nowhere"}}},
        // Links that lead nowhere until the pages are written.
        {"a copy entry through a link to a page directory",
         project({{"config.rux", copying("\"static\", \"mirror\"")}}),
         {{"mirror", "public/about"}}},
        {"a copy entry below a link to the output",
         project({{"config.rux", copying("\"static\", \"lk/static\"")}}),
         {{"lk", "public"}}},
        {"a copy entry through a link to a climb out of the output",
         project({{"config.rux", copying("\"up/static\"")}}),
         {{"up", "public/about/../.."}}},
    };
    for (Linked const& c : cases) {
        SCOPED_TRACE(c.name);
        Project site(c.files);
        // The links are made after the files, so no fixture file is written through one. A link
        // may be created before its target exists, which the cases with "nowhere", "public" and
        // "public/about" depend on.
        for (auto const& [path, target] : c.links)
            std::filesystem::create_symlink(target, site.root.path() + "/site/" + path);
        expect_agreement(site);
    }
}

}  // namespace
