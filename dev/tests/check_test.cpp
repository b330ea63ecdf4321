// verdel-dev check against the real binaries: located output per source of failure, and the
// promise that check finds no error exactly when `verdel test` on a fresh output succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "runner.h"

namespace {

using e2e::Files;
using e2e::Outcome;
using e2e::TempDir;

std::string const front = "\"title\" >~< \"About\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"More\"\n";

// A small project that builds; each case below breaks one file of it.
Files const working = {
    {"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\"]\n"},
    {"layouts/page.layout", "<h1>{ page.data.title }</h1>\n{ page.content }\n"},
    {"index.epelta",
     "\"title\" >~< \"Home\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"Start\"\n(^-^)\n<3 Welcome\n"},
    {"about.epelta", front + "(^-^)\nAbout us.\n"},
    {"static/site.css", "body { color: red; }\n"},
    {"data/links.rux", "\"items\" >~< [ | \"name\" >~< \"One\" | ]\n"},
};

// The working project with some files replaced or added.
Files project(Files const& changes, Files base = working)
{
    std::map<std::string, std::string> files(base.begin(), base.end());
    for (auto const& [path, text] : changes)
        files[path] = text;
    return Files(files.begin(), files.end());
}

struct Project {
    TempDir root;
    explicit Project(Files const& files) { e2e::write_files(root.path() + "/site", files); }
    Outcome check(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> words{"check", "site"};
        words.insert(words.end(), extra.begin(), extra.end());
        return e2e::run_program(VERDEL_DEV_BINARY, words, e2e::in_directory(root.path()));
    }
    Outcome test() const { return e2e::run_program(VERDEL_BINARY, {"test", "site"}, e2e::in_directory(root.path())); }
};

struct Case {
    std::string_view name;
    Files files;
    std::string_view out;
};

// One broken fixture per source of failure, with its exact report.
std::vector<Case> const broken_cases = {
    {"config", project({{"config.rux", "\"dist_dir\" >~< 5\n"}}),
     "config.rux:1:16: error: RUX error: invalid type: integer `5`, expected a string\n"
     "    1 | \"dist_dir\" >~< 5\n"
     "      |                ^\n"
     "1 file checked, 1 error found.\n"},
    {"data file", project({{"data/links.rux", "\"items\" >~< 5\n"}}),
     "data/links.rux:1:13: error: RUX error: invalid type: integer `5`, expected a sequence\n"
     "    1 | \"items\" >~< 5\n"
     "      |             ^\n"
     "6 files checked, 1 error found.\n"},
    {"front matter",
     project({{"about.epelta", "\"title\" >~< \"About\"\n\"layout\" >~< \"page\"\n(^-^)\nAbout us.\n"}}),
     "about.epelta: error: Pelta error: missing field `description`\n"
     "6 files checked, 1 error found.\n"},
    {"body", project({{"about.epelta", front + "(^-^)\nAbout us.\n\u00dcber uns (kurz).\n"}}),
     "about.epelta:6:10: error: Pelta error: Expected an inline element.\n"
     "    6 | \u00dcber uns (kurz).\n"
     "      |          ^\n"
     "hint: \"(\" is markup in page text; write &lpar; where you mean the character itself\n"
     "6 files checked, 1 error found.\n"},
    {"body on the separator's line", project({{"about.epelta", front + "(^-^) a $\n"}}),
     "about.epelta:4:9: error: Pelta error: Expected an inline element.\n"
     "    4 | (^-^) a $\n"
     "      |         ^\n"
     "hint: \"$\" is markup in page text; write &dollar; where you mean the character itself\n"
     "6 files checked, 1 error found.\n"},
    {"address in a link", project({{"about.epelta", front + "(^-^)\nRead >(%[docs][the guide][/user_guide])<\n"}}),
     "about.epelta:5:32: error: Pelta error: Expected a token of type \"CloseSquare\"!\n"
     "    5 | Read >(%[docs][the guide][/user_guide])<\n"
     "      |                                ^\n"
     "hint: \"_\" is markup in page text; write &lowbar; where you mean the character itself\n"
     "6 files checked, 1 error found.\n"},
    {"a third piece", project({{"about.epelta", front + "(^-^)\nAbout us.\n\t(^-^) more\n"}}),
     "about.epelta:6:2: error: Pelta error: Could not deserialize string.\n"
     "    6 | \t(^-^) more\n"
     "      | \t^\n"
     "6 files checked, 1 error found.\n"},
    {"layout compile", project({{"layouts/page.layout", "<style>body {\ncolor: red; }</style>{ page.content }\n"}}),
     "layouts/page.layout:1:13: error: Templating error: Failed to parse the template (line 1, column 12). Reason: Expected "
     "a closing '}' but found end-of-line instead.\n"
     "    1 | <style>body {\n"
     "      |             ^\n"
     "hint: a \"{\" opens a value tag; write \\{ for a literal brace (in CSS, say)\n"
     "6 files checked, 1 error found.\n"},
    {"layout render", project({{"layouts/page.layout", "<h1>{ page.titel }</h1>\n"}}),
     "layouts/page.layout:1:12: error: Templating error: Encountered rendering error on line 1, column 11. Reason: Failed to "
     "find value 'titel' from path 'page.titel'. Available values at this level are 'content', 'data', 'url'\n"
     "    1 | <h1>{ page.titel }</h1>\n"
     "      |            ^\n"
     "6 files checked, 1 error found.\n"},
    {"missing layout",
     project({{"about.epelta", "\"title\" >~< \"About\"\n\"layout\" >~< \"post\"\n\"description\" >~< \"More\"\n"}}),
     "about.epelta: error: I/O error: No such file or directory (os error 2)\n"
     "hint: the page names the layout \"post\", and layouts/post.layout does not exist\n"
     "6 files checked, 1 error found.\n"},
    {"called layout",
     project({{"layouts/page.layout", "{{ call parts/head with page }}{ page.content }\n"},
              {"layouts/parts/head.layout", "<title>\n{ data.titel }</title>\n"}}),
     "layouts/parts/head.layout:2:8: error: Templating error: Call to sub-template \"parts/head\" on line 1, column 0 failed. "
     "Reason: Encountered rendering error on line 2, column 7. Reason: Failed to find value 'titel' from path 'data.titel'. "
     "Available values at this level are 'description', 'layout', 'title', 'user_config'\n"
     "    2 | { data.titel }</title>\n"
     "      |        ^\n"
     "6 files checked, 1 error found.\n"},
    {"copy source",
     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"logo.png\"]\n"}}),
     "logo.png: error: The following path could not be processed: \"site/logo.png\"!\n"
     "hint: it is listed in copy_files in config.rux\n"
     "7 files checked, 1 error found.\n"},
};

// Each case's exact report, its failing status, and nothing on standard error.
void expect_reports(std::vector<Case> const& cases)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Project site(c.files);
        Outcome outcome = site.check();
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 1);
    }
}

TEST(Check, ReportsEachSourceOfFailureLocated) { expect_reports(broken_cases); }

TEST(Check, WorkingProjectHasNoError)
{
    Project site(working);
    Outcome outcome = site.check();
    EXPECT_EQ(outcome.out, "6 files checked, 0 errors found.\n");
    EXPECT_EQ(outcome.status, 0);
}

// The pass goes on past a failure: every broken page is reported, each once, in walk order;
// pages sharing a broken layout report the layout once.
TEST(Check, ReportsEveryBrokenFileOnce)
{
    Project site(project({
        {"a.epelta", front + "(^-^)\nA $ sign\n"},
        {"b.epelta", "\"title\" >~< \"B\"\n"},
        {"c.epelta", front + "(^-^)\nx(^-^)y\n"},
        {"layouts/page.layout", "{ page.titel }"},
    }));
    Outcome outcome = site.check();
    EXPECT_EQ(outcome.status, 1);
    for (std::string_view expected :
         {"a.epelta:5:3: error: Pelta error: Expected an inline element.\n",
          "b.epelta: error: Pelta error: missing field `layout`\n",
          "c.epelta:5:2: error: Pelta error: Could not deserialize string.\n",
          "layouts/page.layout:1:8: error: Templating error: Encountered rendering error on line 1, column 7."})
        EXPECT_NE(outcome.out.find(expected), std::string::npos) << expected;
    EXPECT_EQ(outcome.out.find("layouts/page.layout"), outcome.out.rfind("layouts/page.layout"));
    EXPECT_TRUE(outcome.out.ends_with("9 files checked, 4 errors found.\n")) << outcome.out;
}

TEST(Check, JsonLinesCarryTheSameDiagnostics)
{
    Project site(
        project({{"about.epelta", front + "(^-^)\nPrices (in euro)\n"},
                 {"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"logo.png\"]\n"}}));
    Outcome outcome = site.check({"--format", "json"});
    EXPECT_EQ(
        outcome.out,
        "{\"file\":\"about.epelta\",\"line\":5,\"column\":8,\"severity\":\"error\",\"message\":\"Pelta error: Expected "
        "an inline element.\",\"hint\":\"\\\"(\\\" is markup in page text; write &lpar; where you mean the character "
        "itself\"}\n"
        "{\"file\":\"logo.png\",\"line\":null,\"column\":null,\"severity\":\"error\",\"message\":\"The following path "
        "could not be processed: \\\"site/logo.png\\\"!\",\"hint\":\"it is listed in copy_files in config.rux\"}\n");
    EXPECT_EQ(outcome.err, "7 files checked, 2 errors found.\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST(Check, RefusesBadArguments)
{
    struct Refusal {
        std::vector<std::string> words;
        std::string message;
    };
    for (Refusal const& c : {Refusal{{"check"}, "which project? Give its directory"},
                             Refusal{{"check", "a", "b"}, "one project directory only, not also \"b\""},
                             Refusal{{"check", "a", "--format"}, "--format needs a value"},
                             Refusal{{"check", "a", "--format", "xml"}, "--format is text or json, not \"xml\""},
                             Refusal{{"check", "a", "--fromat=json"}, "unknown option \"--fromat=json\""}}) {
        Outcome outcome = e2e::run_program(VERDEL_DEV_BINARY, c.words);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err,
                  "verdel-dev check: " + c.message + "\nUsage: verdel-dev check DIR [--format text|json]\n");
        EXPECT_EQ(outcome.status, 2);
    }
}

// Failures that belong to no one file's text: what the build writes, in the order it writes.
std::vector<Case> const output_cases = {
    {"two copies of one file",
     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"more/static\"]\n"},
              {"more/static/site.css", "p {}\n"}}),
     "more/static: error: Filesystem error: Path \"site/public/static/site.css\" exists\n"
     "hint: the copy_files entry \"static\" writes this path too\n"
     "7 files checked, 1 error found.\n"},
    {"a copied file where a page is written",
     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"extra/index.html\"]\n"},
              {"extra/index.html", "<p>\n"}}),
     "extra/index.html: error: Filesystem error: Path \"site/public/index.html\" exists\n"
     "hint: the page index.epelta writes this path too\n"
     "6 files checked, 1 error found.\n"},
    {"copies but no page",
     {{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\"]\n"}, {"static/site.css", "p {}\n"}},
     "static: error: Filesystem error: No such file or directory (os error 2)\n"
     "hint: no page is written to the output directory, so it does not exist when copying starts\n"
     "2 files checked, 1 error found.\n"},
};

TEST(Check, PlaysOutWhatTheBuildWrites) { expect_reports(output_cases); }

// check and `verdel test` must agree on every fixture: no error exactly when the build succeeds,
// and the build's one message is among check's. check itself leaves the project as it was.
TEST(Check, AgreesWithTheBuild)
{
    std::vector<Case> cases = broken_cases;
    cases.insert(cases.end(), output_cases.begin(), output_cases.end());
    cases.push_back({"working", working, ""});
    cases.push_back({"collections and data in use",
                     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"},
                              {"posts/one.epelta", front},
                              {"layouts/page.layout",
                               "{{ for p in site.iter_content.posts }}{ p.url }{{ endfor }}"
                               "{{ for l in data.links.items }}{ l.name }{{ endfor }}"}}),
                     ""});
    // Which of the two fails depends on the listing order; both tools must see the same one.
    cases.push_back({"a page directory where a page file is written", project({{"index.html.epelta", front}}), ""});
    cases.push_back({"a collection entry without extension",
                     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"},
                              {"posts/README", "notes\n"}}),
                     ""});
    cases.push_back({"output outside the project", project({{"config.rux", "\"dist_dir\" >~< \"../out\"\n"}}), ""});
    // The build's placement rules: a page that climbs out, two pages on one index.html, a copy
    // entry without a name of its own.
    cases.push_back({"a page above the output", project({{"...epelta", front}}), ""});
    cases.push_back({"a lone page named with a dot", project({{"x/..epelta", front}}), ""});
    cases.push_back({"two pages on one index.html", project({{"x.epelta", front}, {"x/..epelta", front}}), ""});
    cases.push_back({"a copy entry that climbs",
                     project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static/..\"]\n"},
                              {"static/a.css", "a"}}),
                     ""});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Project site(c.files);
        auto before = e2e::snapshot(site.root.path());
        Outcome checked = site.check();
        EXPECT_EQ(e2e::snapshot(site.root.path()), before);
        Outcome built = site.test();
        EXPECT_EQ(checked.status == 0, built.status == 0) << checked.out << built.err;
        if (built.status != 0) {
            EXPECT_NE(checked.out.find("error: " + built.err), std::string::npos) << checked.out << built.err;
        }
    }
}

}  // namespace
