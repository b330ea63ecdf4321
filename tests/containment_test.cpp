// What build and clean may touch: a build writes only inside the output directory, and clean
// removes only the output, never the project, its sources or another mount.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runner.h"

namespace {

namespace fs = std::filesystem;
using e2e::Project;
using Tree = std::map<std::string, std::string>;

// Front matter alone, with no body: the tests compare only the url that the layout prints, so one
// text serves for every page.
std::string const page = "\"title\" >~< \"T\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n";
// Renders to the page's own url, so the text of an output file tells which page it came from:
// about.epelta gives "/about" and index.epelta gives "/".
std::string const layout = "{ page.url }";

// Compares both streams whole, so an extra line on either one fails too. The checks are non-fatal,
// so the caller still goes on to compare the tree with its earlier snapshot.
void expect_failure(e2e::Outcome const& outcome, std::string const& err)
{
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(outcome.status, 1);
}

// The output is quoted as the project argument, a slash and dist_dir just as configured, without
// normalising: "static/.." is reported as "site/static/..".
std::string refusal(std::string const& output, std::string const& reason)
{
    return "Refusing to remove \"" + output + "\": " + reason + "\n";
}

// Expected when the output resolves to the project directory, be it by "..", through a link to the
// project or through a bind mount of it.
std::string const encloses_project =
    "it is the project directory or encloses it. Set \"dist_dir\" to a directory inside the project.";

// Takes the source as the program spells it, which can differ from dist_dir: the output "static/"
// is refused over "site/static", and "assets" over "site/assets/img".
std::string encloses_source(std::string const& source)
{
    return "it is or encloses \"" + source
        + "\", which the build reads. Set \"dist_dir\" to a directory of its own inside the project.";
}

// A page is written as index.html in a directory named after its stem, the file name without
// ".epelta"; the stem "index" stands for the folder itself. So "...epelta" has the stem ".." and
// climbs one level, while "..epelta" has the stem "." and lands in its own folder, where another
// page may already go.
TEST(Containment, PagesThatWouldLeaveTheOutputOrShareAFileAreRefused)
{
    struct Case {
        char const* name;
        std::string dist_dir;
        e2e::Files pages;
        std::string err;
    };
    // In the last case x/..epelta resolves to out/x/./index.html, which is out/x/index.html, the
    // very file x.epelta is written to. The paths in the messages keep "site/./.." unresolved, but
    // the shared file is given in its resolved form.
    Case const cases[] = {
        // The stem ".." would put index.html beside the output: over the user's own index.html.
        {"stem .. with out",
         "out",
         {{"...epelta", page}, {"index.html", "mine"}},
         "Refusing to write the page \"site/...epelta\": its output directory \"site/out/..\" lies outside \"site/out\". Rename the page.\n"},
        {"stem .. with the project as output",
         ".",
         {{"...epelta", page}},
         "Refusing to write the page \"site/...epelta\": its output directory \"site/./..\" lies outside \"site/.\". Rename the page.\n"},
        {"stem . beside index",
         "out",
         {{"index.epelta", page}, {"..epelta", page}},
         "Refusing to write the pages \"site/..epelta\" and \"site/index.epelta\": both would be written as \"site/out/index.html\". Rename one of them.\n"},
        {"x/..epelta beside x.epelta",
         "out",
         {{"x.epelta", page}, {"x/..epelta", page}},
         "Refusing to write the pages \"site/x.epelta\" and \"site/x/..epelta\": both would be written as \"site/out/x/index.html\". Rename one of them.\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Files files = c.pages;
        files.push_back({"config.rux", "\"dist_dir\" >~< \"" + c.dist_dir + "\"\n"});
        files.push_back({"layouts/page.layout", layout});
        Project project{files};
        // This file sits beside the project directory. With "." as output, "site/./.." leads
        // exactly there, so a page that escaped would overwrite it.
        e2e::write_file(project.dir / "index.html", "parent's");
        // Taken over the directory that holds the project, not the project alone, so a write
        // beside it shows up as well. Equality afterwards also proves that no output directory was
        // created.
        Tree const before = e2e::snapshot(project.dir.path());
        expect_failure(project.build(), c.err);
        EXPECT_EQ(e2e::snapshot(project.dir.path()), before);
    }
}

TEST(Containment, PagesNamedWithDotsThatStayInsideStillBuild)
{
    // A lone "..epelta" is the output's own index; "x/...epelta" climbs back to it, not beyond.
    for (char const* name : {"..epelta", "x/...epelta"}) {
        SCOPED_TRACE(name);
        Project project{{{"config.rux", "\"dist_dir\" >~< \"out\"\n"}, {"layouts/page.layout", layout}, {name, page}}};
        auto outcome = project.build();
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        // The url keeps the dots of the page's name although the file's path is resolved:
        // x/...epelta goes to out/x/.., that is out, and still prints "/x/..".
        EXPECT_EQ(e2e::read_file(project.path("out/index.html")), std::string{name} == "..epelta" ? "/." : "/x/..");
    }
}

TEST(Containment, CopyEntriesWithoutANameAreRefusedBeforeAnythingIsWritten)
{
    // None of these ends in a name that the copy could take inside the output: "static/.." ends in
    // "..", and "/" has no last part at all.
    for (std::string const entry : {"", ".", "./", "..", "static/..", "/"}) {
        SCOPED_TRACE(entry);
        Project project{{
            {"config.rux", "\"dist_dir\" >~< \"out\"\n\"copy_files\" >~< [\"static\", \"" + entry + "\"]\n"},
            {"layouts/page.layout", layout},
            {"index.epelta", page},
            {"static/a.css", "a"},
        }};
        Tree const before = e2e::snapshot(project.dir.path());
        expect_failure(project.build(), "Filesystem error: Invalid folder from\n");
        // The page and the first entry, "static", are both valid. A refusal raised only when the
        // copy reached the second entry would already have left out/index.html or out/static
        // behind.
        EXPECT_EQ(e2e::snapshot(project.dir.path()), before);
    }
}

// A hostile output tree: links where a page's directory, its index.html and a copied directory go
// lead out of the project. The build replaces them and changes nothing outside the output.
TEST(Containment, BuildNeverWritesThroughALinkInsideTheOutput)
{
    e2e::TempDir outside;
    // Each link made below has its target here: secret.txt for the two index.html links, folder
    // for posts2 and assets for static.
    e2e::write_files(outside.path(), {{"secret.txt", "keep me\n"}, {"folder/old.txt", "old\n"}, {"assets/a.css", "a"}});
    Tree const outside_before = e2e::snapshot(outside.path());

    Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\"]\n"},
                     {"layouts/page.layout", layout},
                     {"index.epelta", page},
                     {"about.epelta", page},
                     {"posts2/one.epelta", page},
                     {"static/site.css", "body {}\n"}}};
    // about is a real directory, so only the last step of its page's path is a link. posts2 and
    // static are links themselves, which tests a link in the middle of a path.
    fs::create_directories(project.path("public/about"));
    fs::create_symlink(outside / "secret.txt", project.path("public/about/index.html"));
    fs::create_symlink(outside / "folder", project.path("public/posts2"));
    fs::create_symlink(outside / "assets", project.path("public/static"));
    fs::create_symlink(outside / "secret.txt", project.path("public/index.html"));

    e2e::Outcome outcome = project.build();
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(e2e::snapshot(outside.path()), outside_before);
    // posts2 holds only the build's own page and not old.txt, so it is now a real directory and no
    // longer the link to folder.
    EXPECT_EQ(project.output(),
              (Tree{{"about/", ""},
                    {"about/index.html", "/about"},
                    {"index.html", "/"},
                    {"posts2/", ""},
                    {"posts2/one/", ""},
                    {"posts2/one/index.html", "/posts2/one"},
                    {"static/", ""},
                    {"static/site.css", "body {}\n"}}));

    // A link where a copied file goes is refused as existing, and left as it is.
    fs::remove(project.path("public/static/site.css"));
    // The second build runs over the output of the first, so static is a real directory by now and
    // only the file inside it is a link.
    fs::create_symlink(outside / "secret.txt", project.path("public/static/site.css"));
    expect_failure(project.build(), "Filesystem error: Path \"site/public/static/site.css\" exists\n");
    EXPECT_EQ(e2e::snapshot(outside.path()), outside_before);
}

// Pages of one folder are written relative to their open parent: a link standing where the later
// ones go is still replaced, never followed.
TEST(Containment, PagesOfOneFolderNeverWriteThroughALink)
{
    e2e::TempDir outside;
    e2e::write_files(outside.path(), {{"secret.txt", "keep me\n"}, {"folder/old.txt", "old\n"}});
    Tree const outside_before = e2e::snapshot(outside.path());

    e2e::Files files{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}, {"layouts/page.layout", layout}};
    Tree expected{{"posts/", ""}};
    // Fills the input and the expected output side by side, so both always name the same pages.
    // Directories are entered with a trailing slash and an empty text.
    for (char const* name : {"a", "b", "c", "d", "e", "f"}) {
        files.push_back({"posts/" + std::string{name} + ".epelta", page});
        expected["posts/" + std::string{name} + "/"] = "";
        expected["posts/" + std::string{name} + "/index.html"] = "/posts/" + std::string{name};
    }
    Project project{files};
    // Which page comes first depends on the order of the walk, so five of the six are obstructed:
    // a, c and f by a linked directory, b and e by a linked index.html. Whatever the order, at
    // least four of the pages after the first meet a link.
    fs::create_directories(project.path("public/posts/b"));
    fs::create_directories(project.path("public/posts/e"));
    for (char const* name : {"a", "c", "f"})
        fs::create_directory_symlink(outside / "folder", project.path("public/posts/" + std::string{name}));
    fs::create_symlink(outside / "secret.txt", project.path("public/posts/b/index.html"));
    fs::create_symlink(outside / "secret.txt", project.path("public/posts/e/index.html"));

    e2e::Outcome outcome = project.build();
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(e2e::snapshot(outside.path()), outside_before);
    EXPECT_EQ(project.output(), expected);
}

TEST(Containment, CleanRefusesAnOutputThatIsOrHoldsASource)
{
    struct Case {
        std::string dist_dir;
        std::string reason;
    };
    // The sources come from three places: the fixed names layouts, data and config.rux, the
    // iter_content entry posts, and the copy_files entries static and assets/img. "static/.."
    // resolves to the project itself, so it gets the project's reason although it encloses the
    // sources too.
    Case const cases[] = {
        {"layouts", encloses_source("site/layouts")},
        {"data", encloses_source("site/data")},
        {"config.rux", encloses_source("site/config.rux")},
        {"posts", encloses_source("site/posts")},
        {"static/", encloses_source("site/static")},
        {"assets", encloses_source("site/assets/img")},
        {"static/..", encloses_project},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dist_dir);
        // Every source exists in each case, so the configured output is really there and a wrong
        // removal would have something to delete.
        Project project{{
            {"config.rux",
             "\"dist_dir\" >~< \"" + c.dist_dir
                 + "\"\n\"iter_content\" >~< [\"posts\"]\n"
                   "\"copy_files\" >~< [\"static\", \"assets/img\"]\n"},
            {"layouts/page.layout", layout},
            {"data/nav.rux", "\"items\" >~< []\n"},
            {"posts/a.epelta", page},
            {"static/a.css", "a"},
            {"assets/img/logo.svg", "svg"},
        }};
        Tree const before = project.tree();
        expect_failure(project.run({"clean", "site"}), refusal("site/" + c.dist_dir, c.reason));
        EXPECT_EQ(project.tree(), before);
    }
}

TEST(Containment, CleanRefusesAProjectReachedThroughALink)
{
    for (std::string const dist_dir : {".", "./", ""}) {
        SCOPED_TRACE(dist_dir);
        Project project{{{"config.rux", "\"dist_dir\" >~< \"" + dist_dir + "\"\n"}, {"keep.txt", "k"}}};
        // A relative target is resolved from the link's own directory, so "site" means the project
        // beside the link.
        fs::create_directory_symlink("site", project.dir / "link");
        expect_failure(project.run({"clean", "link"}), refusal("link/" + dist_dir, encloses_project));
        // Checked apart from keep.txt, since removing just the link would lose no file of the
        // project and go unnoticed.
        EXPECT_TRUE(fs::is_symlink(project.dir / "link"));
        EXPECT_EQ(e2e::read_file(project.path("keep.txt")), "k");
    }
}

// An output that is a link goes as a link, whatever it leads to: the project, a source and the
// project's parent are left as they were.
TEST(Containment, CleanRemovesOnlyAnOutputLinkWhateverItLeadsTo)
{
    // The targets are relative to site, where the link lies: "." is the project, "layouts" a
    // source and ".." the directory holding the project. As real directories these would be
    // refused; as a link the output may go.
    for (std::string const target : {".", "layouts", ".."}) {
        SCOPED_TRACE(target);
        Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}, {"layouts/page.layout", "p"}}};
        fs::create_directory_symlink(target, project.path("public"));
        auto outcome = project.run({"clean", "site"});
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, "Project at path \"site\" cleaned.\n");
        // symlink_status does not follow the link, so one left dangling would still count as
        // present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(project.path("public"))));
        EXPECT_EQ(e2e::read_file(project.path("layouts/page.layout")), "p");
        EXPECT_EQ(e2e::read_file(project.path("config.rux")), "\"dist_dir\" >~< \"public\"\n");
    }
}

// 3000 levels of "level/" make a path of about 18,000 bytes, while Linux takes 4096. Clean can
// therefore neither use full paths nor keep one descriptor open per level.
TEST(Containment, CleanEmptiesAnyDepthWithFewDescriptors)
{
    Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"}}};
    // Made through descriptors, since the tree's paths are longer than the system takes.
    fs::create_directory(project.path("public"));
    int fd = ::open(project.path("public").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level is made and opened relative to its parent, which is then closed, so the loop
    // holds at most two directory descriptors at a time.
    for (int depth = 0; depth < 3000; ++depth) {
        ASSERT_EQ(::mkdirat(fd, "level", 0755), 0) << std::strerror(errno);
        int child = ::openat(fd, "level", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(child, 0);
        ::close(fd);
        fd = child;
    }
    // A failed openat returns -1, and closing -1 fails as well, so this one assertion covers both
    // calls.
    ASSERT_EQ(::close(::openat(fd, "leaf.html", O_WRONLY | O_CREAT, 0644)), 0);
    ::close(fd);

    // The run inherits a limit far below the tree's depth.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    low.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    auto outcome = project.run({"clean", "site"});
    // The limit also binds this test process, so it is lifted as soon as the run has ended, before
    // the results are checked.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "Project at path \"site\" cleaned.\n");
    EXPECT_FALSE(fs::exists(project.path("public")));
}

// The mount cases run in a private mount namespace of this test process, which the runs it
// starts share.
class Mounts : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so no mount is attempted without
    // root and a namespace of its own.
    void SetUp() override
    {
        if (!e2e::running_as_root())
            GTEST_SKIP() << "needs root to make a mount namespace";
        // An empty text means the namespace is in place; otherwise it says why not and becomes the
        // skip message.
        std::string reason = e2e::private_mount_namespace();
        if (!reason.empty())
            GTEST_SKIP() << reason;
    }
    // Both paths must exist already. ASSERT_EQ needs a function returning void and leaves only
    // this helper, so after a failed mount the test runs on, marked as failed.
    static void bind(std::string const& from, std::string const& to)
    {
        ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    }
};

// A bind mount shows the same directory under a second path with no link to resolve. By its path
// site/alias is an ordinary directory inside the project, so comparing resolved paths would not
// reveal that emptying it empties the project.
TEST_F(Mounts, CleanRefusesAnOutputThatIsTheProjectThroughABindMount)
{
    Project project{{{"config.rux", "\"dist_dir\" >~< \"alias\"\n"}, {"keep.txt", "k"}}};
    fs::create_directory(project.path("alias"));
    bind(project.root, project.path("alias"));
    expect_failure(project.run({"clean", "site"}), refusal("site/alias", encloses_project));
    EXPECT_EQ(e2e::read_file(project.path("keep.txt")), "k");
    ::umount2(project.path("alias").c_str(), MNT_DETACH);
}

TEST_F(Mounts, CleanNeverCrossesIntoAMountBelowTheOutput)
{
    struct Case {
        char const* name;
        char const* mount_point;
        // True when the mount point is a file, which has to be created differently from a
        // directory.
        bool file;
    };
    Case const cases[] = {
        {"directory bound", "public/media", false},
        {"file bound", "public/a/b/photo.jpg", true},
        {"another file system", "public/a/tmp", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Project project{{{"config.rux", "\"dist_dir\" >~< \"public\"\n"},
                         {"public/index.html", "i"},
                         {"public/a/b/c.html", "c"},
                         {"media/song.ogg", "song"}}};
        std::string const target = project.path(c.mount_point);
        if (c.file) {
            // A file can only be bound over a file, so one is put there first. Its text is hidden
            // while the mount lasts.
            e2e::write_file(target, "placeholder");
            bind(project.path("media/song.ogg"), target);
        } else if (std::string{c.name} == "another file system") {
            fs::create_directories(target);
            ASSERT_EQ(::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
            // Gives the new file system content of its own, so a clean that crossed into it would
            // change the tree.
            e2e::write_file(target + "/inside.txt", "t");
        } else {
            fs::create_directories(target);
            bind(project.path("media"), target);
        }
        // Taken after mounting, so it describes the tree as clean meets it.
        Tree const before = project.tree();
        // The message names the mount point, not only the output. Since public/index.html and
        // public/a/b/c.html lie outside the mounts and must survive too, a mount deep in the tree
        // has to be found before the first removal.
        expect_failure(project.run({"clean", "site"}),
                       refusal("site/public",
                               "\"site/" + std::string{c.mount_point}
                                   + "\" is a mount point. Unmount it first; nothing was removed."));
        EXPECT_EQ(project.tree(), before);
        ::umount2(target.c_str(), MNT_DETACH);
    }
}

}  // namespace
