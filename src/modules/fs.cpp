#include "verdel/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/try.h"
#include "verdel/path.h"

namespace verdel {

std::string os_error_text(int error_number)
{
    switch (error_number) {
    case nul_in_path_error: return std::string{nul_in_path_text};
    case invalid_utf8_error: return std::string{invalid_utf8_text};
    case not_a_file_error: return std::string{not_a_file_text};
    case write_zero_error: return std::string{write_zero_text};
    case walk_loop_error: return os_error_text(ELOOP);
    default: break;
    }
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not be the buffer.
    char const* text = strerror_r(error_number, buffer, sizeof buffer);
    std::string message{text};
    message += " (os error ";
    message += std::to_string(error_number);
    message += ')';
    return message;
}

namespace {

std::unexpected<SysError> failure(int error_number, std::string_view path = {})
{
    return std::unexpected(SysError{error_number, std::string{path}});
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            current_system().close(fd);
    }
    // Closes now; an interrupted close has still closed the descriptor.
    int close()
    {
        int value = fd;
        fd = -1;
        if (current_system().close(value) != 0 && errno != EINTR)
            return errno;
        return 0;
    }
};

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

FileId id_of(struct stat const& info)
{
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

SysResult<void> write_all(int fd, std::string_view data)
{
    System& os = current_system();
    while (!data.empty()) {
        ssize_t count = os.write(fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno);
        }
        if (count == 0)
            return failure(write_zero_error);
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

SysResult<std::string> read_file(std::string const& path)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    System& os = current_system();
    // Non-blocking, so a FIFO in place of a file cannot stall the run at open.
    Descriptor file{os.open(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0)};
    if (file.fd < 0)
        return failure(errno, path);
    struct stat info {};
    if (os.fstat(file.fd, info) != 0)
        return failure(errno, path);
    // A device or FIFO could block or never end; a directory fails on read as usual.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return failure(not_a_file_error, path);
    std::size_t guess = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::string text;
    // The read fills the room, so it is not cleared first.
    auto grow = [&text](std::size_t size) { text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; }); };
    grow(guess + 1);
    std::size_t used = 0;
    while (true) {
        if (used == text.size())
            grow(text.size() * 2 + 4096);
        ssize_t count = os.read(file.fd, text.data() + used, text.size() - used);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno, path);
        }
        if (count == 0)
            break;
        used += static_cast<std::size_t>(count);
        // A regular file read up to the size it had is done; this saves one read per file.
        if (guess > 0 && used == guess)
            break;
    }
    text.resize(used);
    if (!is_valid_utf8(text))
        return failure(invalid_utf8_error, path);
    return text;
}

FileKind file_kind(std::string const& path)
{
    struct stat info {};
    if (holds_nul(path) || current_system().stat(AT_FDCWD, path.c_str(), info, 0) != 0)
        return FileKind::Missing;
    if (S_ISREG(info.st_mode))
        return FileKind::File;
    if (S_ISDIR(info.st_mode))
        return FileKind::Directory;
    return FileKind::Other;
}

bool is_symlink(std::string const& path)
{
    struct stat info {};
    return !holds_nul(path) && current_system().stat(AT_FDCWD, path.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(info.st_mode);
}

SysResult<std::vector<DirEntry>> list_directory(std::string const& path)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    std::vector<DirEntry> entries;
    if (int error_number = current_system().list(AT_FDCWD, path.c_str(), entries); error_number != 0)
        return failure(error_number, path);
    return entries;
}

bool entry_is_file(std::string const& path, FileKind type)
{
    if (type == FileKind::File)
        return true;
    if (type == FileKind::Link || type == FileKind::Unknown)
        return is_regular_file(path);
    return false;
}

namespace {

// What a status says a path is, the link itself when it was not followed.
FileKind kind_of(mode_t mode)
{
    return S_ISDIR(mode) ? FileKind::Directory
        : S_ISLNK(mode)  ? FileKind::Link
        : S_ISREG(mode)  ? FileKind::File
                         : FileKind::Other;
}

// One walk of a tree, depth first, pre-order. Each level is read whole before anything in it is
// visited: its order stays the listing order, and removing entries cannot make the listing skip
// others. By path, a level is closed once read; by descriptor only the level being walked is
// open, left through its ".." once done. Either way depth costs no descriptors. Every level is a
// prefix of m_path.
class TreeWalk {
public:
    TreeWalk(std::string const& start, WalkOptions options, WalkVisitor const& visit)
        : m_options(options), m_visit(visit), m_path(start)
    {}

    SysResult<void> run()
    {
        auto started = visit_start();
        if (!started || !*started)
            return started ? SysResult<void>{} : std::unexpected(started.error());
        while (!m_stack.empty()) {
            auto step = m_stack.back().next == m_stack.back().entries.size() ? leave() : visit_next();
            if (!step)
                return std::unexpected(step.error());
            if (*step == WalkStep::Stop)
                return {};
        }
        return {};
    }

private:
    struct Level {
        std::vector<DirEntry> entries;
        std::size_t next = 0;
        FileId id;  // to find loops, and to check a ".." by descriptor
        std::size_t name_start = 0;  // where the level's own name starts in m_path
        std::size_t length = 0;  // the level's length in m_path
    };

    // The start itself, followed if it is a link (except by descriptor); whether to go below it.
    SysResult<bool> visit_start()
    {
        if (holds_nul(m_path))
            return failure(nul_in_path_error, m_path);
        if (m_options.utf8_paths && !is_valid_utf8(m_path))
            return failure(invalid_utf8_error, m_path);
        struct stat info {};
        if (m_os.stat(AT_FDCWD, m_path.c_str(), info, m_options.by_descriptor ? AT_SYMLINK_NOFOLLOW : 0) != 0)
            return failure(errno, m_path);
        FileKind const kind = kind_of(info.st_mode);
        WalkStep step = TRY(m_visit(WalkEntry{m_path, kind, AT_FDCWD, m_path, false}));
        if (step != WalkStep::Next || kind != FileKind::Directory)
            return false;
        TRY_VOID(enter(m_path, 0, id_of(info)));
        return true;
    }

    // The next entry of the current level, then its contents when it is a directory.
    SysResult<WalkStep> visit_next()
    {
        Level& level = m_stack.back();
        DirEntry const& entry = level.entries[level.next++];
        m_path.resize(level.length);
        append_path(m_path, entry.name);
        std::size_t const name_start = m_path.size() - entry.name.size();
        if (m_options.utf8_paths && !is_valid_utf8(m_path))
            return failure(invalid_utf8_error, m_path);
        int const dir = m_options.by_descriptor ? m_current.fd : AT_FDCWD;
        std::string_view const name = m_options.by_descriptor ? std::string_view{entry.name} : std::string_view{m_path};
        FileId id;
        FileKind const kind = TRY(kind_of_entry(entry, dir, name, id));
        WalkStep step = TRY(m_visit(WalkEntry{m_path, kind, dir, name, false}));
        if (step == WalkStep::Next && kind == FileKind::Directory)
            TRY_VOID(enter(entry.name, name_start, id));
        return step == WalkStep::Stop ? WalkStep::Stop : WalkStep::Next;
    }

    // What an entry is: followed when links are, looked up when the listing does not say.
    SysResult<FileKind> kind_of_entry(DirEntry const& entry, int dir, std::string_view name, FileId& id)
    {
        if (!m_options.follow_links && entry.type != FileKind::Unknown)
            return entry.type;
        struct stat info {};
        int const flags = m_options.follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
        if (m_os.stat(dir, std::string{name}.c_str(), info, flags) != 0)
            return failure(errno, m_path);
        FileKind const kind = kind_of(info.st_mode);
        if (m_options.follow_links && kind == FileKind::Directory) {
            id = id_of(info);
            for (Level const& open : m_stack)
                if (open.id == id)
                    return std::unexpected(SysError{walk_loop_error, m_path, m_path.substr(0, open.length)});
        }
        return kind;
    }

    // Opens the directory m_path names (by descriptor: the entry name of the current level) and
    // pushes its listing.
    SysResult<void> enter(std::string_view name, std::size_t name_start, FileId id)
    {
        std::vector<DirEntry> entries;
        int error_number = 0;
        if (m_options.by_descriptor) {
            int const dir = m_current.fd < 0 ? AT_FDCWD : m_current.fd;
            int const child =
                m_os.open(dir, std::string{name}.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
            if (child < 0)
                return failure(errno, m_path);
            if (m_current.fd >= 0)
                m_current.close();
            m_current.fd = child;
            struct stat opened {};
            if (m_os.fstat(child, opened) != 0)
                return failure(errno, m_path);
            id = id_of(opened);
            error_number = m_os.list(child, ".", entries);
        } else {
            error_number = m_os.list(AT_FDCWD, m_path.c_str(), entries);
            if (error_number != 0 && m_options.skip_unlistable)
                return {};
        }
        if (error_number != 0)
            return failure(error_number, m_path);
        m_stack.push_back(Level{std::move(entries), 0, id, name_start, m_path.size()});
        return {};
    }

    // Pops the finished level; by descriptor, goes back to its parent and visits it once more.
    SysResult<WalkStep> leave()
    {
        std::size_t const name_start = m_stack.back().name_start, length = m_stack.back().length;
        m_stack.pop_back();
        if (!m_options.by_descriptor)
            return WalkStep::Next;
        int dir = AT_FDCWD;
        if (m_stack.empty()) {
            m_current.close();
        } else {
            Descriptor parent{m_os.open(m_current.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)};
            struct stat parent_info {};
            if (parent.fd < 0 || m_os.fstat(parent.fd, parent_info) != 0)
                return failure(errno, m_path);
            // Something moved the tree while it was walked: stop rather than act elsewhere.
            if (id_of(parent_info) != m_stack.back().id)
                return failure(ESTALE, m_path);
            m_current.close();
            std::swap(m_current.fd, parent.fd);
            dir = m_current.fd;
        }
        m_path.resize(length);
        std::string_view const name =
            m_stack.empty() ? std::string_view{m_path} : std::string_view{m_path}.substr(name_start);
        return m_visit(WalkEntry{m_path, FileKind::Directory, dir, name, true});
    }

    System& m_os = current_system();
    WalkOptions m_options;
    WalkVisitor const& m_visit;
    std::string m_path;
    std::vector<Level> m_stack;
    Descriptor m_current{-1};
};

}  // namespace

SysResult<void> walk_tree(std::string const& start, WalkOptions options, WalkVisitor const& visit)
{
    return TreeWalk(start, options, visit).run();
}

SysResult<void> create_directory(std::string const& path)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    if (current_system().mkdir(AT_FDCWD, path.c_str(), 0777) != 0)
        return failure(errno, path);
    return {};
}

SysResult<void> create_directories(std::string const& given)
{
    // mkdir refuses "out/." even when it could make "out", so trailing "." components go first.
    std::string const path{trim_trailing_dots(given)};
    if (path.empty())
        return {};
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    System& os = current_system();
    // Try the leaf first: in a build most parents exist, so one call usually does.
    if (os.mkdir(AT_FDCWD, path.c_str(), 0777) == 0)
        return {};
    int error_number = errno;
    if (error_number == ENOENT) {
        auto parent = parent_path(path);
        if (parent && !parent->empty()) {
            auto made = create_directories(std::string{*parent});
            if (!made)
                return made;
        }
        if (os.mkdir(AT_FDCWD, path.c_str(), 0777) == 0)
            return {};
        error_number = errno;
    }
    if (is_directory(path))
        return {};
    return failure(error_number, path);
}

namespace {

// Opens name relative to dir (AT_FDCWD: name is the path) for writing; a failure concerns path.
SysResult<void> write_opened(int dir, std::string const& name, std::string const& path, std::string_view data,
                             int flags)
{
    System& os = current_system();
    Descriptor file{os.open(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0666)};
    // A link in the way goes, and the file is made where it was.
    if (file.fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
        if (os.unlink(dir, name.c_str(), 0) != 0)
            return failure(errno, path);
        file.fd = os.open(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0666);
    }
    if (file.fd < 0)
        return failure(errno, path);
    if (auto written = write_all(file.fd, data); !written)
        return failure(written.error().number, path);
    if (int error_number = file.close(); error_number != 0)
        return failure(error_number, path);
    return {};
}

}  // namespace

SysResult<void> write_file(std::string const& path, std::string_view data)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    return write_opened(AT_FDCWD, path, path, data, 0);
}

SysResult<void> replace_file(std::string const& path, std::string_view data)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    return write_opened(AT_FDCWD, path, path, data, O_NOFOLLOW);
}

SysResult<int> open_directory(std::string const& path)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    int const dir = current_system().open(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0)
        return failure(errno, path);
    return dir;
}

void close_directory(int dir) { current_system().close(dir); }

SysResult<void> create_directory_at(int dir, std::string const& name, std::string const& path)
{
    if (holds_nul(name))
        return failure(nul_in_path_error, path);
    if (current_system().mkdir(dir, name.c_str(), 0777) != 0)
        return failure(errno, path);
    return {};
}

SysResult<void> replace_file_at(int dir, std::string const& name, std::string const& path, std::string_view data)
{
    if (holds_nul(name))
        return failure(nul_in_path_error, path);
    return write_opened(dir, name, path, data, O_NOFOLLOW);
}

SysResult<void> copy_file(std::string const& source, std::string const& destination)
{
    if (holds_nul(source))
        return failure(nul_in_path_error, source);
    if (holds_nul(destination))
        return failure(nul_in_path_error, destination);
    System& os = current_system();
    Descriptor input{os.open(AT_FDCWD, source.c_str(), O_RDONLY | O_CLOEXEC, 0)};
    if (input.fd < 0)
        return failure(errno, source);
    struct stat info {};
    if (os.fstat(input.fd, info) != 0)
        return failure(errno, source);
    mode_t mode = info.st_mode & 07777;
    Descriptor output{os.open(AT_FDCWD, destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
    if (output.fd < 0)
        return failure(errno, destination);
    char buffer[1 << 16];
    while (true) {
        ssize_t count = os.read(input.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno, source);
        }
        if (count == 0)
            break;
        if (auto written = write_all(output.fd, std::string_view{buffer, static_cast<std::size_t>(count)}); !written)
            return failure(written.error().number, destination);
    }
    // The permission bits are copied exactly, whatever the file-creation mask.
    if (os.fchmod(output.fd, mode) != 0)
        return failure(errno, destination);
    if (int error_number = output.close(); error_number != 0)
        return failure(error_number, destination);
    return {};
}

SysResult<std::optional<std::string>> find_mount_below(std::string const& path)
{
    System& os = current_system();
    std::uint64_t top_mount = 0;
    std::optional<std::string> found;
    auto walked =
        walk_tree(path, WalkOptions{.by_descriptor = true}, [&](WalkEntry const& entry) -> SysResult<WalkStep> {
            // A link cannot be mounted on; a file or directory can.
            if (entry.after || entry.type == FileKind::Link)
                return WalkStep::Next;
            std::uint64_t mount = 0;
            if (os.mount_id(entry.dir, std::string{entry.name}.c_str(), mount) != 0)
                return failure(errno, entry.path);
            if (entry.dir == AT_FDCWD)
                top_mount = mount;
            else if (mount != top_mount)
                found = std::string{entry.path};
            return found ? WalkStep::Stop : WalkStep::Next;
        });
    if (!walked)
        return std::unexpected(walked.error());
    return found;
}

SysResult<void> remove_tree(std::string const& path)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    System& os = current_system();
    struct stat info {};
    if (os.stat(AT_FDCWD, path.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno, path);
    if (S_ISLNK(info.st_mode)) {
        if (os.unlink(AT_FDCWD, path.c_str(), 0) != 0)
            return failure(errno, path);
        return {};
    }
    if (!S_ISDIR(info.st_mode))
        return failure(ENOTDIR, path);
    dev_t const device = info.st_dev;
    // Entries go as they are met and each directory once it is empty, the start last.
    return walk_tree(path, WalkOptions{.by_descriptor = true}, [&](WalkEntry const& entry) -> SysResult<WalkStep> {
        std::string const name{entry.name};
        if (entry.type == FileKind::Directory && !entry.after) {
            // Never into another file system, even one mounted after the check for mounts.
            struct stat child {};
            if (os.stat(entry.dir, name.c_str(), child, AT_SYMLINK_NOFOLLOW) != 0)
                return failure(errno, entry.path);
            if (child.st_dev != device)
                return failure(EXDEV, entry.path);
            return WalkStep::Next;
        }
        if (os.unlink(entry.dir, name.c_str(), entry.type == FileKind::Directory ? AT_REMOVEDIR : 0) != 0)
            return failure(errno, entry.path);
        return WalkStep::Next;
    });
}

SysResult<std::string> real_path(std::string const& path)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    std::string resolved;
    if (int error_number = current_system().real_path(path.c_str(), resolved); error_number != 0)
        return failure(error_number, path);
    return resolved;
}

namespace {

SysResult<FileId> id_at(std::string const& path, int flags)
{
    if (holds_nul(path))
        return failure(nul_in_path_error, path);
    struct stat info {};
    if (current_system().stat(AT_FDCWD, path.c_str(), info, flags) != 0)
        return failure(errno, path);
    return id_of(info);
}

}  // namespace

SysResult<FileId> file_id(std::string const& path) { return id_at(path, 0); }

SysResult<FileId> link_id(std::string const& path) { return id_at(path, AT_SYMLINK_NOFOLLOW); }

SysResult<bool> encloses(FileId directory, std::string const& path)
{
    auto resolved = real_path(path);
    if (!resolved) {
        int error_number = resolved.error().number;
        if (error_number == ENOENT || error_number == ENOTDIR)
            return false;
        return std::unexpected(resolved.error());
    }
    std::string_view step = *resolved;
    while (true) {
        FileId id = TRY(file_id(std::string{step}));
        if (id == directory)
            return true;
        auto parent = parent_path(step);
        if (!parent || parent->empty() || *parent == step)
            return false;
        step = *parent;
    }
}

}  // namespace verdel
