// Whole projects through the binary: the tree written, the text printed, the status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runner.h"

namespace {

using Tree = std::map<std::string, std::string>;

// Builds the source of a page: one line each for title, layout and description, the last derived
// from the title ("Home" gives "About Home"). The "(^-^)" line that starts the body is written
// only when there is a body, so a test passing none gets a page of front matter alone. The
// arguments go in unescaped, so a quote in a title would end its string early.
std::string page(std::string_view title, std::string_view layout, std::string_view body)
{
    std::string text = "\"title\" >~< \"" + std::string{title} + "\"\n\"layout\" >~< \"" + std::string{layout}
        + "\"\n\"description\" >~< \"About " + std::string{title} + "\"\n";
    if (!body.empty())
        text += "(^-^)\n" + std::string{body};
    return text;
}

using e2e::Project;

// Demands a silent stderr, the exact stdout including its final newline, and status 0. The checks
// are EXPECT rather than ASSERT, so one run reports all three, and stderr comes first because it
// holds the reason when a command fails unexpectedly.
void expect_success(e2e::Outcome const& outcome, std::string const& out)
{
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, out);
    EXPECT_EQ(outcome.status, 0);
}

// The mirror of expect_success: nothing may reach stdout, so a command that prints its success
// line and then fails is caught too. The message is compared whole, so any change of wording in
// the program must be made here as well.
void expect_failure(e2e::Outcome const& outcome, std::string const& err)
{
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(outcome.status, 1);
}

TEST(Build, PagesLandAtTheirUrls)
{
    // The layout prints url, content and title with bars between, so each expected string shows
    // which part went wrong. The sources cover the root index, a plain page, nested pages, a name
    // holding a dot, a page without a body and a body that is only a comment.
    Project project{{
        {"config.rux", "\"dist_dir\" >~< \"public\"\n"},
        {"layouts/page.layout", "{ page.url }|{ page.content }|{ page.data.title }"},
        {"index.epelta", page("Home", "page", "<3 Welcome\n")},
        {"about.epelta", page("About", "page", "Hello _world_\n")},
        {"blog/first-post.epelta", page("First", "page", "")},
        {"blog/index.epelta", page("Blog", "page", "~ one\n~ two\n")},
        {"a/b/c.d.epelta", page("Deep", "page", "# only a comment\n")},
    }};
    expect_success(project.run({"build", "site"}), "Project at path \"site\" built.\n");
    // Every page except the root index becomes a directory holding index.html: about.epelta gives
    // about/index.html with url /about. An index below the root gets no special treatment, so
    // blog/index.epelta lands in blog/index/. Only the last extension is dropped, which turns
    // c.d.epelta into c.d. Keys ending in a slash are directories, so a stray directory breaks the
    // comparison just as a stray file does.
    Tree expected{
        {"index.html", "/|<h1> Welcome</h1>|Home"},
        {"about/", ""},
        {"about/index.html", "/about|<p>Hello <strong>world</strong></p>|About"},
        {"blog/", ""},
        {"blog/first-post/", ""},
        {"blog/first-post/index.html", "/blog/first-post||First"},
        {"blog/index/", ""},
        {"blog/index/index.html", "/blog/index|<ul><li> one</li><li> two</li></ul>|Blog"},
        {"a/", ""},
        {"a/b/", ""},
        {"a/b/c.d/", ""},
        {"a/b/c.d/index.html", "/a/b/c.d||Deep"},
    };
    EXPECT_EQ(project.output(), expected);

    // A second build rewrites the same tree.
    expect_success(project.run({"build", "site"}), "Project at path \"site\" built.\n");
    // Comparing with the same tree shows that existing pages are replaced rather than appended to,
    // and that the second run leaves nothing extra behind.
    EXPECT_EQ(project.output(), expected);
}

TEST(Build, PathIsPrintedAsTyped)
{
    // A configuration alone is enough for a successful build: neither layouts nor pages have to
    // exist.
    Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}}};
    // The leading "./" and the trailing slash must survive into the message, so the path may not
    // be normalised before it is printed. The two runs also cover the long and short spellings of
    // the command.
    expect_success(project.run({"--build", "./site/"}), "Project at path \"./site/\" built.\n");
    expect_success(project.run({"-b", "site"}), "Project at path \"site\" built.\n");
    EXPECT_TRUE(project.output().empty());
}

TEST(Build, DispatchOrderAndFirstPathDecide)
{
    e2e::TempDir dir;
    // Each project's layout is just its own name, so the text of a built index.html tells which
    // project was built.
    for (char const* name : {"p", "q"})
        e2e::write_files(dir / name,
                         {{"config.rux", "\"dist_dir\" >~< \"public\"\n"},
                          {"layouts/page.layout", name},
                          {"index.epelta", page("Home", "page", "")}});
    // Runs inside the temporary directory, so p and q can be given as relative paths and the
    // messages stay free of the directory's changing name.
    auto run = [&](std::vector<std::string> const& words) {
        return e2e::run_verdel(words, e2e::in_directory(dir.path()));
    };
    // clean comes first whatever the order of the words; build comes before test.
    expect_failure(run({"build", "q", "clean", "p"}), "The path \"p/public\" does not exist.\n");
    // Here test stands first with its own path, yet build wins and takes q, the word after it. The
    // check that p/public is absent proves that test did not run as well.
    expect_success(run({"test", "p", "build", "q"}), "Project at path \"q\" built.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "p/public"));
    // A command given twice runs once, on its first path.
    expect_success(run({"-t", "p", "test", "q", "-v"}), "Project at path \"p\" with 1 files tested.\n");
    // The test command writes its output just as build does, and the "p" in the page confirms that
    // the first path was the one used.
    EXPECT_EQ(e2e::read_file(dir / "p/public/index.html"), "p");
}

TEST(Build, TemplatesSeeCollectionsDataAndConfiguration)
{
    // The collection "missing" has no directory, which must not fail the run. copy_files is left
    // out of the configuration to show that a template can still print it, and user_config is set
    // on the site and on the post but not on the index page, so both outcomes of looking it up are
    // seen.
    Project project{{
        {"config.rux",
         "\"dist_dir\" >~< \"out\"\n\"iter_content\" >~< [\"posts\", \"missing\"]\n"
         "\"user_config\" >~< | \"name\" >~< \"Notes\" |\n"},
        {"data/nav.rux",
         "\"items\" >~< [ | \"name\" >~< \"Home\" \"url\" >~< \"/\" |, | \"name\" >~< \"Blog\" \"url\" >~< \"/blog\" | ]\n"},
        {"layouts/home.layout",
         "{ site.config.user_config.name }[{ site.config.copy_files }]"
         "{{ for p in site.iter_content.posts }}{ p.url }={ p.data.title };{{ endfor }}"
         "{{ for n in data.nav.items }}{{ if not @first }},{{ endif }}{ n.name }@{ n.url }{{ endfor }}"
         "{{ if page.data.user_config }}has{{ else }}none{{ endif }}"},
        {"layouts/post.layout", "{{ with page.data as d }}{ d.title }:{ d.user_config.mood }{{ endwith }}"},
        {"index.epelta", page("Home", "home", "")},
        {"posts/first.epelta",
         "\"title\" >~< \"First\"\n\"layout\" >~< \"post\"\n\"description\" >~< \"x\"\n"
         "\"user_config\" >~< | \"mood\" >~< \"glad\" |\n"},
    }};
    expect_success(project.run({"test", "site"}), "Project at path \"site\" with 2 files tested.\n");
    // In the index line, "Notes" is the site's user_config name and "[]" is the layout's own
    // brackets around the unset copy_files. "/posts/first=First;" comes from the collection loop.
    // The @first test puts a comma before Blog but not before Home, and the closing "none" is the
    // else branch, taken because the index page has no user_config.
    Tree expected{
        {"index.html", "Notes[]/posts/first=First;Home@/,Blog@/blognone"},
        {"posts/", ""},
        {"posts/first/", ""},
        {"posts/first/index.html", "First:glad"},
    };
    // dist_dir is "out" in this project, so the directory to read has to be named.
    EXPECT_EQ(project.output("out"), expected);
}

TEST(Build, CollectionPagesCountOnce)
{
    // posts/a is both a page of the site and an entry of the collection. Index, posts/a and
    // notes/b make 3, where counting the collection separately would give 4.
    Project project{{
        {"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"},
        {"layouts/page.layout", "{ page.data.title }"},
        {"index.epelta", page("Home", "page", "")},
        {"posts/a.epelta", page("A", "page", "")},
        {"notes/b.epelta", page("B", "page", "")},
    }};
    expect_success(project.run({"-t", "site"}), "Project at path \"site\" with 3 files tested.\n");
    // The seven entries are index.html plus, for each of posts/a and notes/b, two directories and
    // one file.
    EXPECT_EQ(project.output().size(), 7u);
}

TEST(Build, FailuresReachTheUserExactly)
{
    // One failing project: the name identifies it in test output, files is all that the project
    // holds, and err is the complete stderr text.
    struct Case {
        char const* name;
        e2e::Files files;
        std::string err;
    };
    // Ends in a newline so that a case can append further settings to it directly.
    std::string config = "\"dist_dir\" >~< \"public\"\n";
    // Many cases leave out more than they test, and so rely on the order of checks: the Pelta
    // cases have no layout file, so the page must be parsed before its layout is read. Template
    // errors count lines from 1 but columns from 0: in "Title: { page.titel }" the wrong name
    // starts at column 14. Single braces in CSS are read as template tags, hence the two style
    // cases. The last case has no pages, so nothing has created the output directory when the copy
    // starts.
    Case const cases[] = {
        {"no configuration",
         {{"index.epelta", page("Home", "page", "")}},
         "I/O error: No such file or directory (os error 2)\n"},
        {"empty configuration", {{"config.rux", ""}}, "RUX error: The supplied string cannot be empty.\n"},
        {"blank configuration", {{"config.rux", " \n\t\n"}}, "RUX error: Token stream cannot be empty.\n"},
        {"only comments", {{"config.rux", "# nothing\n"}}, "RUX error: missing field `dist_dir`\n"},
        {"number as dist_dir",
         {{"config.rux", "\"dist_dir\" >~< 5\n"}},
         "RUX error: invalid type: integer `5`, expected a string\n"},
        {"string as copy_files",
         {{"config.rux", config + "\"copy_files\" >~< \"static\"\n"}},
         "RUX error: invalid type: string \"static\", expected a sequence\n"},
        {"configuration not UTF-8",
         {{"config.rux", "\"dist_dir\" >~< \"\xff\"\n"}},
         "I/O error: stream did not contain valid UTF-8\n"},
        {"missing layout",
         {{"config.rux", config}, {"index.epelta", page("Home", "nope", "")}},
         "I/O error: No such file or directory (os error 2)\n"},
        {"unknown value in layout",
         {{"config.rux", config},
          {"layouts/page.layout", "Title: { page.titel }"},
          {"index.epelta", page("Home", "page", "")}},
         "Templating error: Encountered rendering error on line 1, column 14. Reason: Failed to find value 'titel' from path "
         "'page.titel'. Available values at this level are 'content', 'data', 'url'\n"},
        {"missing front-matter field",
         {{"config.rux", config}, {"index.epelta", "\"title\" >~< \"x\"\n\"layout\" >~< \"page\"\n"}},
         "Pelta error: missing field `description`\n"},
        {"stray image marker",
         {{"config.rux", config}, {"index.epelta", page("Home", "page", "Price: $5\n")}},
         "Pelta error: Expected an inline element.\n"},
        {"three pieces",
         {{"config.rux", config}, {"index.epelta", page("Home", "page", "a\n(^-^)\nb\n")}},
         "Pelta error: Could not deserialize string.\n"},
        {"underscore inside a link address",
         {{"config.rux", config}, {"index.epelta", page("Home", "page", ">(%[Docs][docs][/a_b])<\n")}},
         "Pelta error: Expected a token of type \"CloseSquare\"!\n"},
        {"hash inside an image address",
         {{"config.rux", config}, {"index.epelta", page("Home", "page", ">($[Leaf][/leaf#1])<\n")}},
         "Pelta error: Expected a token of type \"CloseSquare\"!\n"},
        {"underscore starting a link address",
         {{"config.rux", config}, {"index.epelta", page("Home", "page", ">(%[Docs][docs][_b])<\n")}},
         "Pelta error: Expected a token of type \"UserString\"!\n"},
        {"CSS brace closed on its line",
         {{"config.rux", config},
          {"layouts/page.layout", "<style>p { color: red; }</style>\n{ page.content }"},
          {"index.epelta", page("Home", "page", "x\n")}},
         "Templating error: Encountered rendering error on line 1, column 11. Reason: Failed to find value 'color: red;' from path "
         "'color: red;'. Available values at this level are 'data', 'page', 'site'\n"},
        {"CSS brace closed on a later line",
         {{"config.rux", config},
          {"layouts/page.layout", "<style>p {\n  color: red;\n}</style>\n{ page.content }"},
          {"index.epelta", page("Home", "page", "x\n")}},
         "Templating error: Failed to parse the template (line 1, column 9). Reason: Expected a closing '}' but found end-of-line "
         "instead.\n"},
        {"empty data directory",
         {{"config.rux", config}, {"data/notes.txt", "x"}},
         "The \"data\" directory cannot be empty.\n"},
        {"data without items",
         {{"config.rux", config}, {"data/nav.rux", "\"other\" >~< \"x\"\n"}},
         "RUX error: missing field `items`\n"},
        {"collection entry without extension",
         {{"config.rux", config + "\"iter_content\" >~< [\"posts\"]\n"}, {"posts/README", "x"}},
         "Could not get \"OsName\" for path \"site/posts/README\"!\n"},
        {"missing copy entry",
         {{"config.rux", config + "\"copy_files\" >~< [\"nope\"]\n"}},
         "The following path could not be processed: \"site/nope\"!\n"},
        {"copy into output never made",
         {{"config.rux", config + "\"copy_files\" >~< [\"static\"]\n"}, {"static/a.css", "a"}},
         "Filesystem error: No such file or directory (os error 2)\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a Project of its own, so files from one cannot satisfy or disturb the
        // next.
        Project project{c.files};
        expect_failure(project.run({"build", "site"}), c.err);
    }
}

TEST(Build, CopiedFilesAreNeverOverwritten)
{
    // The entries cover a directory with a subdirectory, a file at the root and a file inside a
    // directory that is not itself copied.
    Project project{{
        {"config.rux",
         "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"robots.txt\", \"img/logo.png\"]\n"},
        {"layouts/page.layout", "{ page.data.title }"},
        {"index.epelta", page("Home", "page", "")},
        {"static/css/site.css", "body{}"},
        {"robots.txt", "User-agent: *"},
        {"img/logo.png", "PNG"},
    }};
    // A directory entry is copied with its whole tree under its own name, while a file entry keeps
    // only its last component: img/logo.png arrives as logo.png, with no img/ in the output.
    Tree expected{
        {"index.html", "Home"},          {"static/", ""},     {"static/css/", ""}, {"static/css/site.css", "body{}"},
        {"robots.txt", "User-agent: *"}, {"logo.png", "PNG"},
    };
    expect_success(project.run({"build", "site"}), "Project at path \"site\" built.\n");
    EXPECT_EQ(project.output(), expected);

    // Pages may be rewritten by a later build, but copies may not. The second build stops at the
    // file under the first entry, static, because the first build's copy is still there.
    expect_failure(project.run({"build", "site"}),
                   "Filesystem error: Path \"site/public/static/css/site.css\" exists\n");
    // Cleaning first is what lets a project with copy_files be built again, and the rebuilt tree
    // must equal the first one.
    expect_success(project.run({"clean", "site"}), "Project at path \"site\" cleaned.\n");
    EXPECT_FALSE(std::filesystem::exists(project.root + "/public"));
    expect_success(project.run({"build", "site"}), "Project at path \"site\" built.\n");
    EXPECT_EQ(project.output(), expected);
}

TEST(Clean, ReportsAMissingOutput)
{
    Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}}};
    // Cleaning an output that was never built is an error, not a silent success, and the message
    // shows dist_dir joined to the project path.
    expect_failure(project.run({"clean", "site"}), "The path \"site/public\" does not exist.\n");
}

TEST(Clean, RemovesOnlyTheLinkWhenTheOutputIsALink)
{
    Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}, {"elsewhere/keep.txt", "keep"}}};
    // A relative link target is resolved from the directory holding the link, so "elsewhere" means
    // the project's own elsewhere directory.
    std::filesystem::create_directory_symlink("elsewhere", project.root + "/public");
    expect_success(project.run({"clean", "site"}), "Project at path \"site\" cleaned.\n");
    // symlink_status looks at the link itself. A plain exists would follow it, and would also
    // answer false for a link left behind with its target gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(project.root + "/public")));
    EXPECT_EQ(e2e::read_file(project.root + "/elsewhere/keep.txt"), "keep");
}

TEST(Clean, RemovesLinksInsideWithoutFollowingThem)
{
    Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}, {"public/a/b.html", "b"}, {"keep/k.txt", "k"}}};
    // The link sits in public/a, so "../../keep" climbs to the project root and names its keep
    // directory. A recursive removal that followed it would delete k.txt.
    std::filesystem::create_directory_symlink("../../keep", project.root + "/public/a/link");
    expect_success(project.run({"clean", "site"}), "Project at path \"site\" cleaned.\n");
    EXPECT_FALSE(std::filesystem::exists(project.root + "/public"));
    EXPECT_EQ(e2e::read_file(project.root + "/keep/k.txt"), "k");
}

TEST(Clean, OutputNamedWithDotComponentsIsTheSameDirectory)
{
    // "public/." and "public/sub/.." name public: the build makes it, clean removes it whole.
    for (std::string const dist_dir : {"public/.", "./public/./", "public/sub/.."}) {
        SCOPED_TRACE(dist_dir);
        // public/sub has to exist beforehand, or "public/sub/.." could not be resolved by the
        // system. Its old file also gives clean something to remove that this build did not write.
        Project project{{
            {"config.rux", "\"dist_dir\" >~< \"" + dist_dir + "\"\n"},
            {"layouts/page.layout", "{ page.url }"},
            {"index.epelta", page("Home", "page", "")},
            {"public/sub/old.html", "old"},
        }};
        expect_success(project.run({"build", "site"}), "Project at path \"site\" built.\n");
        // Reading through the plain name public proves that the dotted spelling led to the same
        // directory and did not create another one.
        EXPECT_EQ(e2e::read_file(project.root + "/public/index.html"), "/");
        expect_success(project.run({"clean", "site"}), "Project at path \"site\" cleaned.\n");
        EXPECT_FALSE(std::filesystem::exists(project.root + "/public"));
    }

    // Through a link the dot does not make clean empty the link's target.
    Project linked{{{"config.rux", "\"dist_dir\" >~< \"public/.\"\n"}, {"elsewhere/keep.txt", "keep"}}};
    std::filesystem::create_directory_symlink("elsewhere", linked.root + "/public");
    expect_success(linked.run({"clean", "site"}), "Project at path \"site\" cleaned.\n");
    // The link has to be gone while the file behind it stays. Resolving "public/." first would
    // lead to elsewhere and delete its contents instead.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linked.root + "/public")));
    EXPECT_EQ(e2e::read_file(linked.root + "/elsewhere/keep.txt"), "keep");
}

TEST(Build, PathsHoldingANulByteNeverReachTheSystem)
{
    // The system would see only the part before the NUL: layouts, and layouts/page.layout.
    std::string const nul(1, '\0');
    // The NUL is joined on as a std::string because a literal would be cut at that byte. Cut
    // short, dist_dir would name the real layouts directory. There is no page yet, so the first
    // build below gets as far as the copy_files entry.
    Project project{{
        {"config.rux", "\"dist_dir\" >~< \"layouts" + nul + "x\"\n\"copy_files\" >~< [\"index.epelta" + nul + "\"]\n"},
        {"layouts/page.layout", "{ page.url }"},
    }};
    expect_failure(project.run({"clean", "site"}), "The path \"site/layouts" + nul + "x\" does not exist.\n");
    // Had clean acted on the shortened name, the layouts directory would have been deleted.
    EXPECT_EQ(e2e::read_file(project.root + "/layouts/page.layout"), "{ page.url }");
    expect_failure(project.run({"build", "site"}),
                   "The following path could not be processed: \"site/index.epelta" + nul + "\"!\n");

    // The page's layout name now carries the NUL, and cut short it would lead to the existing
    // page.layout and succeed. The bad copy_files entry is still configured, so the changed error
    // also shows that pages are handled before copies.
    e2e::write_file(project.root + "/index.epelta",
                    "\"title\" >~< \"T\"\n\"layout\" >~< \"page.layout" + nul + "\"\n\"description\" >~< \"D\"\n");
    expect_failure(project.run({"build", "site"}), "I/O error: file name contained an unexpected NUL byte\n");
}

TEST(Clean, RefusesToRemoveTheProjectOrWhatEnclosesIt)
{
    e2e::TempDir holder;
    // The project's absolute path, needed for the case where dist_dir names the project itself
    // without being relative.
    std::string const absolute = holder / "site";
    struct Case {
        std::string dist_dir, shown;
    };
    // A relative dist_dir is shown joined to the project path, so ".." appears as "site/..". An
    // absolute one replaces that path and is shown alone, as "/" is.
    Case const cases[] = {
        {"", "site/"}, {".", "site/."}, {"..", "site/.."}, {"./", "site/./"}, {absolute, absolute}, {"/", "/"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dist_dir);
        // The same holder serves all cases: config.rux is rewritten with the next dist_dir, and
        // keep.txt is written again so that the check at the end of the round speaks for that
        // round.
        e2e::write_files(holder.path(),
                         {{"site/config.rux", "\"dist_dir\" >~< \"" + c.dist_dir + "\"\n"}, {"site/keep.txt", "k"}});
        auto outcome = e2e::run_verdel({"clean", "site"}, e2e::in_directory(holder.path()));
        expect_failure(
            outcome,
            "Refusing to remove \"" + c.shown
                + "\": it is the project directory or encloses it. Set \"dist_dir\" to a directory inside the project.\n");
        EXPECT_EQ(e2e::read_file(holder / "site/keep.txt"), "k");
    }
}

}  // namespace

namespace {

TEST(Build, SpecialFilesAreNotRead)
{
    Project fifo{{{"index.epelta", page("Home", "page", "")}}};
    // ASSERT, because without the FIFO the run would fail for a missing configuration instead.
    // Opening a FIFO for reading normally waits for a writer, so a program that skipped the file
    // type check would hang here.
    ASSERT_EQ(::mkfifo((fifo.root + "/config.rux").c_str(), 0644), 0);
    expect_failure(fifo.run({"build", "site"}), "I/O error: not a regular file\n");

    Project device{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}, {"index.epelta", page("Home", "page", "")}}};
    std::filesystem::create_directories(device.root + "/layouts");
    // /dev/zero never reaches an end, so reading it whole would not finish. Going through a link
    // shows that the check applies to what the link points at, not to the link.
    std::filesystem::create_symlink("/dev/zero", device.root + "/layouts/page.layout");
    expect_failure(device.run({"build", "site"}), "I/O error: not a regular file\n");
    // The layout is refused before the output directory is made, so a failed build leaves no
    // trace.
    EXPECT_FALSE(std::filesystem::exists(device.root + "/public"));
}

}  // namespace
