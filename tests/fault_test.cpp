// Faults of the file system met end to end: each run ends in its exact message, and the tree is
// left as it was apart from what the build is documented to have written before the fault.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runner.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

std::string const config = "\"dist_dir\" >~< \"public\"\n";

std::string page(std::string_view title, std::string_view layout = "page")
{
    return "\"title\" >~< \"" + std::string{title} + "\"\n\"layout\" >~< \"" + std::string{layout}
    + "\"\n\"description\" >~< \"d\"\n";
}

using e2e::Project;

void expect_failure(e2e::Outcome const& outcome, std::string const& err)
{
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(outcome.status, 1);
}

TEST(Fault, PageOutputBlockedByWhatIsInTheWay)
{
    struct Case {
        char const* name;
        e2e::Files blocker;
        std::string err;
    };
    Case const cases[] = {
        {"output directory's parent is a file",
         {{"config.rux", "\"dist_dir\" >~< \"blocker/public\"\n"}, {"blocker", "x"}},
         "I/O error: Not a directory (os error 20)\n"},
        {"file where the page's directory goes",
         {{"config.rux", config}, {"public/about", "x"}},
         "I/O error: File exists (os error 17)\n"},
        {"directory where index.html goes",
         {{"config.rux", config}, {"public/about/index.html/keep", "k"}},
         "I/O error: Is a directory (os error 21)\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Files files = c.blocker;
        files.push_back({"layouts/page.layout", "{ page.data.title }"});
        files.push_back({"about.epelta", page("About")});
        Project project{files};
        Tree const before = project.tree();
        expect_failure(project.run({"build", "site"}), c.err);
        EXPECT_EQ(project.tree(), before);
    }
}

// The pages of one folder, a later one blocked: the pages before it in walk order are written,
// nothing from the blocked one on.
TEST(Fault, PageOfAFolderBlockedStopsTheWrites)
{
    struct Case {
        char const* name;
        char const* blocker;  // below public/posts/<the blocked page>
        std::string err;
    };
    Case const cases[] = {
        {"file where the page's directory goes", "", "I/O error: File exists (os error 17)\n"},
        {"directory where index.html goes", "/index.html/keep", "I/O error: Is a directory (os error 21)\n"},
    };
    std::vector<std::string> const names{"a", "b", "c", "d", "e", "f", "g", "h"};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Files files{{"config.rux", config}, {"layouts/page.layout", "{ page.data.title }"}};
        for (std::string const& name : names)
            files.push_back({"posts/" + name + ".epelta", page(name)});
        Project project{files};
        // The walk takes a folder in the order the system lists it.
        std::vector<std::string> order;
        for (auto const& entry : fs::directory_iterator(project.path("posts")))
            order.push_back(entry.path().stem().string());
        std::string const blocked = order[5];
        e2e::write_files(project.path("public/posts"), {{blocked + c.blocker, "x"}});
        Tree expected = project.tree();
        for (std::size_t i = 0; i < 5; ++i) {
            expected["public/posts/" + order[i] + "/"] = "";
            expected["public/posts/" + order[i] + "/index.html"] = order[i];
        }
        expect_failure(project.run({"build", "site"}), c.err);
        EXPECT_EQ(project.tree(), expected);
    }
}

TEST(Fault, WriteToAFullDeviceFails)
{
    // /dev/full is mounted over index.html (the build replaces a link there rather than follow
    // it): it takes the open and refuses every write.
    Project project{
        {{"config.rux", config}, {"layouts/page.layout", "{ page.data.title }"}, {"about.epelta", page("About")}}};
    fs::create_directories(project.path("public/about"));
    std::string const index = project.path("public/about/index.html");
    std::ofstream{index}.close();
    // Taken before the mount: a read of /dev/full never ends.
    Tree const before = project.tree();
    std::string reason = e2e::running_as_root() ? e2e::private_mount_namespace() : "needs root to mount";
    if (reason.empty() && ::mount("/dev/full", index.c_str(), nullptr, MS_BIND, nullptr) != 0)
        reason = std::string{"cannot mount /dev/full: "} + std::strerror(errno);
    if (!reason.empty())
        GTEST_SKIP() << reason;
    expect_failure(project.run({"build", "site"}), "I/O error: No space left on device (os error 28)\n");
    ::umount2(index.c_str(), MNT_DETACH);
    EXPECT_EQ(project.tree(), before);
}

// Drops every permission bit of a path and gives the path to nobody's view as unreadable.
void lock(std::string const& path) { ASSERT_EQ(::chmod(path.c_str(), 0), 0) << std::strerror(errno); }

TEST(Fault, UnreadableInputsAsAnUnprivilegedUser)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "needs root to run verdel as the nobody user";
    struct Case {
        char const* name;
        char const* locked;
        std::string err;
    };
    Case const cases[] = {
        {"configuration", "config.rux", "I/O error: Permission denied (os error 13)\n"},
        {"layout", "layouts/page.layout", "I/O error: Permission denied (os error 13)\n"},
        {"page", "index.epelta", "I/O error: Permission denied (os error 13)\n"},
        {"data file", "data/nav.rux", "I/O error: Permission denied (os error 13)\n"},
        {"directory in the walk", "drafts",
         "Traversal error: IO error for operation on site/drafts: Permission denied (os error 13)\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Project project{{
            {"config.rux", config},
            {"layouts/page.layout", "{ page.data.title }"},
            {"index.epelta", page("Home")},
            {"data/nav.rux", "\"items\" >~< [ | \"name\" >~< \"Home\" | ]\n"},
            {"drafts/idea.txt", "later"},
        }};
        lock(project.path(c.locked));
        Tree const before = project.tree();
        expect_failure(project.run({"build", "site"}, /*as_nobody=*/true), c.err);
        EXPECT_EQ(project.tree(), before);
    }
}

TEST(Fault, UnreadableCopiedFileAsAnUnprivilegedUser)
{
    if (!e2e::running_as_root())
        GTEST_SKIP() << "needs root to run verdel as the nobody user";
    Project project{{
        {"config.rux", config + "\"copy_files\" >~< [\"static\"]\n"},
        {"layouts/page.layout", "{ page.data.title }"},
        {"index.epelta", page("Home")},
        {"static/secret.txt", "s"},
    }};
    // nobody may write the output, but not read the file it is asked to copy.
    fs::create_directory(project.path("public"));
    fs::permissions(project.path("public"), fs::perms::all);
    lock(project.path("static/secret.txt"));
    Tree expected = project.tree();
    expected["public/index.html"] = "Home";
    expected["public/static/"] = "";
    expect_failure(project.run({"build", "site"}, /*as_nobody=*/true),
                   "Filesystem error: Permission denied (os error 13)\n");
    EXPECT_EQ(project.tree(), expected);
}

TEST(Fault, LinksInsideACopiedDirectory)
{
    struct Case {
        char const* name;
        char const* link;
        char const* target;
        std::string err;
    };
    Case const cases[] = {
        {"dangling link", "static/broken", "nowhere", "Filesystem error: No such file or directory (os error 2)\n"},
        {"link to its own directory", "static/self", ".",
         "Filesystem error: File system loop found: \"site/static/self\" points to its ancestor \"site/static\"\n"},
        {"link to a parent inside", "static/css/back", "..",
         "Filesystem error: File system loop found: \"site/static/css/back\" points to its ancestor \"site/static\"\n"},
        {"cycle through the project", "static/css/up", "../..",
         "Filesystem error: File system loop found: \"site/static/css/up/static\" points to its ancestor \"site/static\"\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Project project{{
            {"config.rux", config + "\"copy_files\" >~< [\"static\"]\n"},
            {"layouts/page.layout", "{ page.data.title }"},
            {"index.epelta", page("Home")},
            {"static/css/site.css", "body{}"},
        }};
        fs::create_symlink(c.target, project.path(c.link));
        // The pages are written before the copy, and the copy lists the whole tree before it makes anything.
        Tree expected = project.tree();
        expected["public/"] = "";
        expected["public/index.html"] = "Home";
        expect_failure(project.run({"build", "site"}), c.err);
        EXPECT_EQ(project.tree(), expected);
    }
}

// A small tmpfs mounted over path in a mount namespace of this test process alone, so the runs
// it starts see it and nothing outside does.
class SmallDisk {
public:
    explicit SmallDisk(std::string path) : m_path(std::move(path))
    {
        fs::create_directories(m_path);
        m_reason = e2e::private_mount_namespace();
        if (!m_reason.empty())
            return;
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0) {
            m_reason = std::string{"cannot mount a tmpfs: "} + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;

    bool mounted() const { return m_mounted; }
    std::string const& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
    bool m_mounted = false;
};

TEST(Fault, OutputOnAFullDisk)
{
    std::string const big(64 * 1024, 'x');
    struct Case {
        char const* name;
        e2e::Files files;
        char const* partial;  // the file cut short by the full disk
        std::string err;
    };
    Case const cases[] = {
        {"page write",
         {{"config.rux", config}, {"layouts/page.layout", big}, {"big.epelta", page("Big")}},
         "public/big/index.html",
         "I/O error: No space left on device (os error 28)\n"},
        // The copy step shares one sentence for every system error but the common five.
        {"copied file",
         {{"config.rux", config + "\"copy_files\" >~< [\"big.bin\"]\n"}, {"big.bin", big}},
         "public/big.bin",
         "Filesystem error: An input/output error occurred; the error kind holds the details.\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Project project{c.files};
        SmallDisk disk{project.path("public")};
        if (!disk.mounted())
            GTEST_SKIP() << "no small disk for this test: " << disk.reason();
        Tree const before = project.tree();
        expect_failure(project.run({"build", "site"}), c.err);

        // Nothing is rolled back: the file cut short stays, and nothing else changed.
        Tree after = project.tree();
        std::string const written = after[c.partial];
        EXPECT_LT(written.size(), big.size());
        EXPECT_EQ(written, big.substr(0, written.size()));
        after.erase(c.partial);
        after.erase("public/big/");
        EXPECT_EQ(after, before);
    }
}

}  // namespace
