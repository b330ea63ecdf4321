#include "verdel/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/try.h"
#include "verdel/path.h"

namespace verdel {

std::string os_error_text(int error_number)
{
    if (error_number == nul_in_path_error)
        return std::string{nul_in_path_text};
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

std::unexpected<SiteError> io_failure(int error_number) { return fail(SourceKind::IoError, os_error_text(error_number)); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

Result<std::string> read_file(std::string const& path)
{
    if (holds_nul(path))
        return fail(SourceKind::IoError, nul_in_path_text);
    // Non-blocking, so a FIFO in place of a file cannot stall the run at open.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        return io_failure(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return io_failure(errno);
    // A device or FIFO could block or never end; a directory fails on read as usual.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return fail(SourceKind::IoError, not_a_file_text);
    std::size_t guess = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::string text;
    text.resize(guess + 1);
    std::size_t used = 0;
    while (true) {
        if (used == text.size())
            text.resize(text.size() * 2 + 4096);
        ssize_t count = ::read(file.fd, text.data() + used, text.size() - used);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return io_failure(errno);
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
        return fail(SourceKind::IoError, invalid_utf8_text);
    return text;
}

FileKind file_kind(std::string const& path)
{
    struct stat info {};
    if (holds_nul(path) || ::stat(path.c_str(), &info) != 0)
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
    return !holds_nul(path) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

namespace {

// Every entry of an open directory in listing order, without "." and "..".
SysResult<std::vector<DirEntry>> read_entries(DIR* dir)
{
    std::vector<DirEntry> entries;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                return std::unexpected(errno);
            break;
        }
        char const* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entries.push_back(DirEntry{name, entry->d_type});
    }
    return entries;
}

}  // namespace

SysResult<std::vector<DirEntry>> list_directory(std::string const& path)
{
    if (holds_nul(path))
        return std::unexpected(nul_in_path_error);
    std::unique_ptr<DIR, DirCloser> dir{::opendir(path.c_str())};
    if (!dir)
        return std::unexpected(errno);
    return read_entries(dir.get());
}

bool entry_is_file(std::string const& path, unsigned char type)
{
    if (type == DT_REG)
        return true;
    if (type == DT_LNK || type == DT_UNKNOWN)
        return is_regular_file(path);
    return false;
}

namespace {

std::unexpected<SiteError> walk_failure(std::string_view path, int error_number)
{
    std::string text = "IO error for operation on ";
    text += display_path(path);
    text += ": ";
    text += os_error_text(error_number);
    return fail(SourceKind::WalkError, text);
}

}  // namespace

Result<void> walk_tree(std::string const& start, std::function<Result<void>(WalkEntry const&)> const& visit)
{
    // The start is followed when it is a link.
    struct stat info {};
    if (holds_nul(start))
        return walk_failure(start, nul_in_path_error);
    if (::stat(start.c_str(), &info) != 0)
        return walk_failure(start, errno);
    bool start_is_dir = S_ISDIR(info.st_mode);
    unsigned char start_type = start_is_dir ? DT_DIR : (S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN);
    TRY_VOID(visit(WalkEntry{start, start_type}));
    if (!start_is_dir)
        return {};

    // Each level is read whole and closed before descending, so deep trees never run out of
    // descriptors; the order is still the listing order.
    struct Level {
        std::string path;
        std::vector<DirEntry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    auto enter = [&](std::string path) -> Result<void> {
        auto entries = list_directory(path);
        if (!entries)
            return walk_failure(path, entries.error());
        stack.push_back(Level{std::move(path), std::move(*entries), 0});
        return {};
    };
    TRY_VOID(enter(start));
    std::string child;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        DirEntry const& entry = level.entries[level.next++];
        child = join_path(level.path, entry.name);
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat entry_info {};
            if (::lstat(child.c_str(), &entry_info) != 0)
                return walk_failure(child, errno);
            type = S_ISDIR(entry_info.st_mode) ? DT_DIR
                 : S_ISLNK(entry_info.st_mode) ? DT_LNK
                 : S_ISREG(entry_info.st_mode) ? DT_REG
                                               : DT_UNKNOWN;
        }
        TRY_VOID(visit(WalkEntry{child, type}));
        if (type == DT_DIR)
            TRY_VOID(enter(std::move(child)));
    }
    return {};
}

SysResult<void> create_directory(std::string const& path)
{
    if (holds_nul(path))
        return std::unexpected(nul_in_path_error);
    if (::mkdir(path.c_str(), 0777) != 0)
        return std::unexpected(errno);
    return {};
}

SysResult<void> create_directories(std::string const& given)
{
    // mkdir refuses "out/." even when it could make "out", so trailing "." components go first.
    std::string const path{trim_trailing_dots(given)};
    if (path.empty())
        return {};
    if (holds_nul(path))
        return std::unexpected(nul_in_path_error);
    // Try the leaf first: in a build most parents exist, so one call usually does.
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int error_number = errno;
    if (error_number == ENOENT) {
        auto parent = parent_path(path);
        if (parent && !parent->empty()) {
            auto made = create_directories(std::string{*parent});
            if (!made)
                return made;
        }
        if (::mkdir(path.c_str(), 0777) == 0)
            return {};
        error_number = errno;
    }
    if (is_directory(path))
        return {};
    return std::unexpected(error_number);
}

Result<void> write_file(std::string const& path, std::string_view data)
{
    if (holds_nul(path))
        return fail(SourceKind::IoError, nul_in_path_text);
    Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0)
        return io_failure(errno);
    while (!data.empty()) {
        ssize_t count = ::write(file.fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return io_failure(errno);
        }
        if (count == 0)
            return fail(SourceKind::IoError, "failed to write whole buffer");
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return io_failure(errno);
    return {};
}

SysResult<void> copy_file(std::string const& source, std::string const& destination)
{
    if (holds_nul(source) || holds_nul(destination))
        return std::unexpected(nul_in_path_error);
    Descriptor input{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0)
        return std::unexpected(errno);
    struct stat info {};
    if (::fstat(input.fd, &info) != 0)
        return std::unexpected(errno);
    mode_t mode = info.st_mode & 07777;
    Descriptor output{::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
    if (output.fd < 0)
        return std::unexpected(errno);
    char buffer[1 << 16];
    while (true) {
        ssize_t count = ::read(input.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (count == 0)
            break;
        char const* cursor = buffer;
        std::size_t left = static_cast<std::size_t>(count);
        while (left > 0) {
            ssize_t written = ::write(output.fd, cursor, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(errno);
            }
            if (written == 0)
                return std::unexpected(EIO);
            cursor += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // The permission bits are copied exactly, whatever the file-creation mask.
    if (::fchmod(output.fd, mode) != 0)
        return std::unexpected(errno);
    int fd = output.fd;
    output.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(errno);
    return {};
}

namespace {

// Empties the directory open at top, without following links. Iterative, so deep trees cannot
// exhaust the stack. Each level is listed whole before anything in it is removed, since removing
// entries while a listing is open may make it skip others.
SysResult<void> remove_contents(int top)
{
    struct Level {
        std::unique_ptr<DIR, DirCloser> dir;
        std::vector<DirEntry> entries;
        std::size_t next = 0;
        std::string name;  // this level's name in its parent, removed once it is empty
    };
    auto open_level = [](int fd, std::string name) -> SysResult<Level> {
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            int error_number = errno;
            ::close(fd);
            return std::unexpected(error_number);
        }
        Level level{std::unique_ptr<DIR, DirCloser>{dir}, {}, 0, std::move(name)};
        auto entries = read_entries(dir);
        if (!entries)
            return std::unexpected(entries.error());
        level.entries = std::move(*entries);
        return level;
    };
    std::vector<Level> stack;
    auto first = open_level(top, {});
    if (!first)
        return std::unexpected(first.error());
    stack.push_back(std::move(*first));
    while (!stack.empty()) {
        Level& level = stack.back();
        int level_fd = ::dirfd(level.dir.get());
        if (level.next == level.entries.size()) {
            std::string name = std::move(level.name);
            stack.pop_back();
            if (!stack.empty() && ::unlinkat(::dirfd(stack.back().dir.get()), name.c_str(), AT_REMOVEDIR) != 0)
                return std::unexpected(errno);
            continue;
        }
        DirEntry const& entry = level.entries[level.next++];
        char const* name = entry.name.c_str();
        bool directory = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(level_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return std::unexpected(errno);
            directory = S_ISDIR(info.st_mode);
        }
        if (!directory) {
            if (::unlinkat(level_fd, name, 0) != 0)
                return std::unexpected(errno);
            continue;
        }
        int child = ::openat(level_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            return std::unexpected(errno);
        auto opened = open_level(child, entry.name);
        if (!opened)
            return std::unexpected(opened.error());
        stack.push_back(std::move(*opened));
    }
    return {};
}

}  // namespace

SysResult<void> remove_tree(std::string const& path)
{
    if (holds_nul(path))
        return std::unexpected(nul_in_path_error);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(errno);
    if (S_ISLNK(info.st_mode)) {
        if (::unlink(path.c_str()) != 0)
            return std::unexpected(errno);
        return {};
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno);
    auto emptied = remove_contents(fd);
    if (!emptied)
        return emptied;
    if (::rmdir(path.c_str()) != 0)
        return std::unexpected(errno);
    return {};
}

SysResult<std::string> real_path(std::string const& path)
{
    if (holds_nul(path))
        return std::unexpected(nul_in_path_error);
    std::unique_ptr<char, decltype(&std::free)> resolved{::realpath(path.c_str(), nullptr), &std::free};
    if (!resolved)
        return std::unexpected(errno);
    return std::string{resolved.get()};
}

SysResult<FileId> file_id(std::string const& path)
{
    if (holds_nul(path))
        return std::unexpected(nul_in_path_error);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(errno);
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace verdel
