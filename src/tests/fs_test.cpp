/*
 * Runs the file operations against real files in a scratch directory while a substitute System
 * injects errors, short writes, foreign mounts and descriptor counts. A test first lays out its
 * files, then scripts the faults, then calls the operation and checks both its result and what is
 * left on disk. Scripted reads and writes are used up in order, whereas faults, mount ids and
 * devices stay in force for every call on a matching name. Calls that nothing is scripted for go
 * through to the real system.
 */
#include "verdel/fs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "verdel/site_error.h"

#include "scratch.h"

namespace {

using verdel::SysError;
using verdel::System;

// The real system with faults put in: an errno for an operation on a name, scripted read and
// write results, other mount ids or devices for some names. It also counts open descriptors.
class FaultySystem final : public System {
public:
    // A step above 0 only caps the size: the bytes still reach the real file, so a test can read
    // back what was written.
    struct Write {
        ssize_t result;  // -1 fails with error; 0 takes nothing; above 0 takes at most that many bytes
        int error = 0;
    };
    std::deque<Write> writes;  // consumed one per write; real writes after
    std::deque<int> read_errors;  // each fails one read; real reads after
    // Keyed by the last path component only, so a fault on "sub" applies to any path ending in
    // that name. An entry is not removed when it fires.
    std::map<std::pair<std::string, std::string>, int> faults;  // (operation, file name) -> errno
    std::map<std::string, std::uint64_t> mounts;  // file name -> the mount id reported
    std::map<std::string, dev_t> devices;  // file name -> the device reported
    int open_now = 0, open_peak = 0;

    int open(int dir, char const* path, int flags, mode_t mode) override
    {
        if (fault("open", path))
            return -1;
        int fd = m_real.open(dir, path, flags, mode);
        // Only a successful open counts, so each one is balanced by the close of the same
        // descriptor.
        if (fd >= 0)
            opened(+1);
        return fd;
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override
    {
        if (!read_errors.empty()) {
            errno = read_errors.front();
            read_errors.pop_front();
            return -1;
        }
        return m_real.read(fd, buffer, size);
    }
    ssize_t write(int fd, void const* data, std::size_t size) override
    {
        if (writes.empty())
            return m_real.write(fd, data, size);
        // The step is taken off the queue before it is acted on, so a failing step fires once and
        // the caller's retry meets the next one.
        Write step = writes.front();
        writes.pop_front();
        if (step.result < 0) {
            errno = step.error;
            return -1;
        }
        if (step.result == 0)
            return 0;
        // The smaller of the two sizes is used, so a step larger than the remaining data never
        // reads past the caller's buffer.
        return m_real.write(fd, data, std::min(size, static_cast<std::size_t>(step.result)));
    }
    int close(int fd) override
    {
        opened(-1);
        return m_real.close(fd);
    }
    int fstat(int fd, struct stat& info) override { return m_real.fstat(fd, info); }
    int stat(int dir, char const* path, struct stat& info, int flags) override
    {
        if (fault("stat", path))
            return -1;
        int result = m_real.stat(dir, path, info, flags);
        // The device is replaced only after the real call succeeded; a missing file stays missing
        // whatever is set for its name.
        if (auto found = devices.find(name_of(path)); result == 0 && found != devices.end())
            info.st_dev = found->second;
        return result;
    }
    int mount_id(int dir, char const* path, std::uint64_t& id) override
    {
        int result = m_real.mount_id(dir, path, id);
        if (auto found = mounts.find(name_of(path)); result == 0 && found != mounts.end())
            id = found->second;
        return result;
    }
    int mkdir(int dir, char const* path, mode_t mode) override
    {
        return fault("mkdir", path) ? -1 : m_real.mkdir(dir, path, mode);
    }
    int unlink(int dir, char const* path, int flags) override
    {
        return fault("unlink", path) ? -1 : m_real.unlink(dir, path, flags);
    }
    int fchmod(int fd, mode_t mode) override { return m_real.fchmod(fd, mode); }
    int list(int dir, char const* path, std::vector<verdel::DirEntry>& entries) override
    {
        // Unlike the other operations, a listing returns the error number itself instead of -1, so
        // the errno that fault has just set is handed back.
        if (fault("list", path))
            return errno;
        // The listing holds a descriptor of its own while it reads.
        opened(+1);
        int result = m_real.list(dir, path, entries);
        opened(-1);
        return result;
    }
    int real_path(char const* path, std::string& resolved) override { return m_real.real_path(path, resolved); }

private:
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole path is the
    // name: "a/b" gives "b", and "page.html" stays as it is.
    static std::string name_of(std::string_view path) { return std::string{path.substr(path.rfind('/') + 1)}; }
    // Sets errno just as a failing system call would, so the caller has only to return its failure
    // value.
    bool fault(char const* operation, std::string_view path)
    {
        auto found = faults.find({operation, name_of(path)});
        if (found == faults.end())
            return false;
        errno = found->second;
        return true;
    }
    void opened(int change)
    {
        open_now += change;
        open_peak = std::max(open_peak, open_now);
    }
    System& m_real = verdel::posix_system();
};

// A scratch directory entered for the test, with the faulty system standing in.
class FsTest : public ScratchTest {
protected:
    FaultySystem faulty;
    // Declared after faulty, so it is built once faulty exists and is destroyed before it.
    verdel::SystemOverride override_system{faulty};
};

TEST_F(FsTest, InterruptedAndShortWritesStillWriteEverything)
{
    // The text is 12 bytes. The steps let through "hel", "l" and "o, w", with two interruptions
    // that write nothing; the queue is then empty and a real write takes the last four, "orld". A
    // writer that did not advance by the count returned would repeat or lose bytes.
    faulty.writes = {{-1, EINTR}, {3}, {-1, EINTR}, {1}, {4}};
    ASSERT_TRUE(verdel::write_file("page.html", "hello, world"));
    EXPECT_EQ(read("page.html"), "hello, world");
    EXPECT_TRUE(faulty.writes.empty());

    faulty.writes = {{-1, EINTR}, {5}};
    write("source.txt", "copied whole");
    ASSERT_TRUE(verdel::copy_file("source.txt", "copy.txt"));
    EXPECT_EQ(read("copy.txt"), "copied whole");
}

// Each fault as the user reads it: the one message the site builder makes of the system error.
TEST_F(FsTest, SystemFaultsBecomeTheirMessages)
{
    using verdel::SourceKind;
    // Each row pairs a fault with an operation, and kind selects the wording that system_error
    // puts around the same kind of SysError.
    struct Case {
        char const* name;
        std::function<void(FaultySystem&)> fault;
        std::function<std::expected<void, SysError>()> action;
        SourceKind kind;
        std::string message;
    };
    auto write_page = [] { return verdel::write_file("page.html", "text"); };
    auto copy = [] { return verdel::copy_file("source.txt", "copy.txt"); };
    Case const cases[] = {
        {"write takes nothing", [](FaultySystem& s) { s.writes = {{0}}; }, write_page, SourceKind::IoError,
         "I/O error: failed to write whole buffer"},
        {"disk full",
         [](FaultySystem& s) {
             // Two bytes are accepted before the disk fills, so the error arrives in the middle of
             // a write and must still be reported with its own number.
             s.writes = {{2}, {-1, ENOSPC}};
         },
         write_page, SourceKind::IoError, "I/O error: No space left on device (os error 28)"},
        {"page not writable",
         [](FaultySystem& s) {
             s.faults[{"open", "page.html"}] = EACCES;
         },
         write_page, SourceKind::IoError, "I/O error: Permission denied (os error 13)"},
        {"parent is a file",
         [](FaultySystem& s) {
             // The directory a already exists when the action runs, so the failure comes from
             // creating b inside it.
             s.faults[{"mkdir", "b"}] = ENOTDIR;
         },
         [] { return verdel::create_directories("a/b"); }, SourceKind::IoError,
         "I/O error: Not a directory (os error 20)"},
        {"copy on a full disk",
         [](FaultySystem& s) {
             // An error while the bytes are being copied is reported in general words without its
             // number, whereas a source that cannot be opened keeps its errno text, as the row for
             // the unreadable source shows.
             s.writes = {{-1, ENOSPC}};
         },
         copy, SourceKind::CopyError,
         "Filesystem error: An input/output error occurred; the error kind holds the details."},
        {"copy takes nothing", [](FaultySystem& s) { s.writes = {{0}}; }, copy, SourceKind::CopyError,
         "Filesystem error: An input/output error occurred; the error kind holds the details."},
        {"copy source unreadable",
         [](FaultySystem& s) {
             s.faults[{"open", "source.txt"}] = EACCES;
         },
         copy, SourceKind::CopyError, "Filesystem error: Permission denied (os error 13)"},
        {"walk meets a locked directory",
         [](FaultySystem& s) {
             // The message names tree/sub, the directory that could not be listed, rather than the
             // root of the walk.
             s.faults[{"list", "sub"}] = EACCES;
         },
         [] { return verdel::walk_tree("tree", {}, [](verdel::WalkEntry const&) { return verdel::WalkStep::Next; }); },
         SourceKind::WalkError, "Traversal error: IO error for operation on tree/sub: Permission denied (os error 13)"},
        {"clean meets a locked entry",
         [](FaultySystem& s) {
             s.faults[{"unlink", "f.txt"}] = EACCES;
         },
         [] { return verdel::remove_tree("tree"); }, SourceKind::IoError, "I/O error: Permission denied (os error 13)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The files are written anew for every row, before its fault is in place, so no row
        // depends on what an earlier copy or removal left behind.
        write("source.txt", "source");
        write("tree/sub/f.txt", "f");
        std::filesystem::create_directories("a");
        // A system of its own for each row keeps unused write steps and standing faults from
        // reaching the next one. The override below is declared after it and so ends first.
        FaultySystem fresh;
        c.fault(fresh);
        verdel::SystemOverride scoped{fresh};
        auto result = c.action();
        ASSERT_FALSE(result);
        EXPECT_EQ(verdel::system_error(c.kind, result.error()).message, c.message);
    }
}

TEST_F(FsTest, InterruptedReadsAreRetried)
{
    write("page.epelta", "body");
    // Two interruptions in a row, so retrying just once would not be enough.
    faulty.read_errors = {EINTR, EINTR};
    auto text = verdel::read_file("page.epelta");
    ASSERT_TRUE(text) << text.error().number;
    EXPECT_EQ(*text, "body");

    faulty.read_errors = {EINTR};
    ASSERT_TRUE(verdel::copy_file("page.epelta", "copy.epelta"));
    EXPECT_EQ(read("copy.epelta"), "body");
    // An empty queue proves that the copy really met the interruption; had it read by another
    // route, the step would still be waiting.
    EXPECT_TRUE(faulty.read_errors.empty());
}

TEST_F(FsTest, RemovalHoldsTwoDescriptorsAtAnyDepth)
{
    std::string deep = "out";
    // The tree is 201 directories deep, counting out itself. A removal that kept one descriptor
    // open per level would push the peak far above two.
    for (int i = 0; i < 200; ++i)
        deep += "/d";
    write(deep + "/index.html", "x");
    write("out/side/a.html", "a");
    ASSERT_TRUE(verdel::remove_tree("out"));
    EXPECT_FALSE(std::filesystem::exists("out"));
    // The peak includes the descriptor counted for a listing in progress, which leaves room for
    // one directory held open beside it.
    EXPECT_LE(faulty.open_peak, 2);
    EXPECT_EQ(faulty.open_now, 0);
}

TEST_F(FsTest, MountsBelowTheOutputAreFoundAndNeverEntered)
{
    write("out/a/media/song.ogg", "song");
    write("out/b.html", "b");
    auto none = verdel::find_mount_below("out");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);

    // Only the reported id changes; media remains an ordinary directory on disk. The search then
    // returns the path of the directory where the id differs, not that of a file inside it.
    faulty.mounts["media"] = 12345;
    auto found = verdel::find_mount_below("out");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "out/a/media");

    // Should one appear after that check, removal stops at it instead of emptying it.
    faulty.devices["media"] = 999;
    // The device now differs as well, so removal has to refuse with EXDEV. What matters afterwards
    // is that the song below media is still there; the test leaves open whether out/b.html was
    // already removed.
    auto removed = verdel::remove_tree("out");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().number, EXDEV);
    EXPECT_EQ(read("out/a/media/song.ogg"), "song");
}

TEST_F(FsTest, ALinkLeadingBackIsALoopWhenLinksAreFollowed)
{
    write("tree/sub/f.txt", "f");
    // The target is resolved from tree/sub, where the link lies, so up leads back to tree.
    std::filesystem::create_directory_symlink("..", "tree/sub/up");
    auto visit = [](verdel::WalkEntry const&) { return verdel::WalkStep::Next; };
    // By default the link is visited as an entry and not entered, so the walk ends normally.
    EXPECT_TRUE(verdel::walk_tree("tree", {}, visit));
    auto followed = verdel::walk_tree("tree", {.follow_links = true}, visit);
    ASSERT_FALSE(followed);
    // A loop has no errno of its own: number carries walk_loop_error, path the link that closes
    // the loop, and ancestor the directory already being walked that it leads to.
    EXPECT_EQ(followed.error().number, verdel::walk_loop_error);
    EXPECT_EQ(followed.error().path, "tree/sub/up");
    EXPECT_EQ(followed.error().ancestor, "tree");
}

}  // namespace

namespace {

// The walk's own answers to its visitor: Skip passes over a directory's contents, and a watcher's
// walk passes over a directory it cannot list; entries carry the one FileKind, links as Link.
TEST_F(FsTest, WalkSkipsWhatTheVisitorOrTheListingLeavesOut)
{
    write("tree/a/one.txt", "1");
    write("tree/b/two.txt", "2");
    write("tree/c/three.txt", "3");
    std::filesystem::create_symlink("a/one.txt", "tree/link");
    auto walk = [](verdel::WalkOptions options) {
        std::map<std::string, verdel::FileKind> seen;
        // Returning Skip for tree/a comes after the entry is recorded, so the directory itself is
        // seen and only its contents are left out.
        auto walked = verdel::walk_tree("tree", options, [&](verdel::WalkEntry const& entry) {
            seen.emplace(std::string{entry.path}, entry.type);
            return entry.path == "tree/a" ? verdel::WalkStep::Skip : verdel::WalkStep::Next;
        });
        EXPECT_TRUE(walked);
        return seen;
    };
    // Set after the files are created. It stays in force for both walks below, which differ in how
    // they treat it.
    faulty.faults[{"list", "b"}] = EACCES;
    using verdel::FileKind;
    // Both a and b appear without their files, a because the visitor skipped it and b because its
    // listing failed; c shows that the walk carries on after them. The root is an entry too, and
    // the link is reported as a Link although it points at a file.
    EXPECT_EQ(walk({.skip_unlistable = true}),
              (std::map<std::string, FileKind>{{"tree", FileKind::Directory},
                                               {"tree/a", FileKind::Directory},
                                               {"tree/b", FileKind::Directory},
                                               {"tree/c", FileKind::Directory},
                                               {"tree/c/three.txt", FileKind::File},
                                               {"tree/link", FileKind::Link}}));
    // Without skip_unlistable the same locked directory makes the whole walk fail.
    EXPECT_FALSE(verdel::walk_tree("tree", {}, [](verdel::WalkEntry const&) { return verdel::WalkStep::Next; }));
}

}  // namespace
