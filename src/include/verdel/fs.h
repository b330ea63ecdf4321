// The platform layer: the few POSIX file operations Verdel needs. Every failure is one SysError
// (an error number and the path it concerns); turning that into a message is the caller's job.
// Every call to the system goes through the System interface, so tests can stand in a faulty one.
// Paths are byte strings.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdel {

// A failed operation: an errno value, or one of the negative numbers below, and the path it
// concerns (empty when it concerns no path). A loop found by a walk also names the ancestor.
struct SysError {
    int number = 0;
    std::string path{};
    std::string ancestor{};
};

template <typename T>
using SysResult = std::expected<T, SysError>;

// Failures that are not the system's, numbered below zero so they never meet an errno.
// The system reads a path only up to its first NUL byte, so a path holding one would name
// another file: such a path never reaches the system.
inline constexpr int nul_in_path_error = -1;
inline constexpr int invalid_utf8_error = -2;  // a file read as text is not UTF-8
inline constexpr int not_a_file_error = -3;  // a device, FIFO or socket where a file is read
inline constexpr int write_zero_error = -4;  // a write accepted no byte
inline constexpr int walk_loop_error = -5;  // a followed link leads back to a directory being walked

inline constexpr std::string_view nul_in_path_text = "file name contained an unexpected NUL byte";
inline constexpr std::string_view invalid_utf8_text = "stream did not contain valid UTF-8";
inline constexpr std::string_view not_a_file_text = "not a regular file";
inline constexpr std::string_view write_zero_text = "failed to write whole buffer";

// The C library's description of an error number, then " (os error N)"; for the negative
// numbers their fixed texts.
std::string os_error_text(int error_number);

// What a path names. Looked up following links it is Missing, File, Directory or Other; a
// listing or a walk that does not follow links says Link for a link, and a listing says Unknown
// where the file system does not tell.
enum class FileKind { Missing, File, Directory, Other, Link, Unknown };

struct DirEntry {
    std::string name;
    FileKind type;  // as the listing says: File, Directory, Link, Other or Unknown
};

// The operating system as Verdel uses it: each member is one call with the system's meaning
// (a result below zero and errno set on failure). posix_system() is the real one.
class System {
public:
    virtual ~System() = default;
    virtual int open(int dir, char const* path, int flags, mode_t mode) = 0;  // openat
    virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t write(int fd, void const* data, std::size_t size) = 0;
    virtual int close(int fd) = 0;
    virtual int fstat(int fd, struct stat& info) = 0;
    virtual int stat(int dir, char const* path, struct stat& info, int flags) = 0;  // fstatat
    // The mount a path lies on (statx's mount id); 0 when the system does not tell.
    virtual int mount_id(int dir, char const* path, std::uint64_t& id) = 0;
    virtual int mkdir(int dir, char const* path, mode_t mode) = 0;  // mkdirat
    virtual int unlink(int dir, char const* path, int flags) = 0;  // unlinkat
    virtual int fchmod(int fd, mode_t mode) = 0;
    // Lists one directory level whole, without "." and "..": opendir for AT_FDCWD, else openat
    // relative to dir. Returns 0 or an errno.
    virtual int list(int dir, char const* path, std::vector<DirEntry>& entries) = 0;
    // realpath; returns 0 or an errno.
    virtual int real_path(char const* path, std::string& resolved) = 0;
};

System& posix_system();

// The System every operation below uses: posix_system() unless a test stands in another.
System& current_system();

// Stands in another System for as long as it lives.
class SystemOverride {
public:
    explicit SystemOverride(System& replacement);
    ~SystemOverride();
    SystemOverride(SystemOverride const&) = delete;
    SystemOverride& operator=(SystemOverride const&) = delete;

private:
    System* m_previous;
};

// Writes all of data to fd: interrupted writes are retried, short ones continued; a write that
// takes nothing fails with write_zero_error.
[[nodiscard]] SysResult<void> write_all(int fd, std::string_view data);

// Reads a whole regular file as UTF-8 text.
[[nodiscard]] SysResult<std::string> read_file(std::string const& path);

// The kind of what path names, following symbolic links; anything that cannot be examined
// (a path holding a NUL byte included) is Missing.
FileKind file_kind(std::string const& path);
inline bool path_exists(std::string const& path) { return file_kind(path) != FileKind::Missing; }
inline bool is_directory(std::string const& path) { return file_kind(path) == FileKind::Directory; }
inline bool is_regular_file(std::string const& path) { return file_kind(path) == FileKind::File; }
bool is_symlink(std::string const& path);

// One directory level in the order the operating system lists it, without "." and "..".
[[nodiscard]] SysResult<std::vector<DirEntry>> list_directory(std::string const& path);

// Whether an entry listed in its directory is a regular file once links are followed.
bool entry_is_file(std::string const& path, FileKind type);

// Device and inode of a file.
struct FileId {
    std::uint64_t device = 0, inode = 0;
    friend bool operator==(FileId const&, FileId const&) = default;
};

// One entry met by walk_tree: its path (the start joined with the names below it), its type
// (File, Directory, Link when links are not followed, or Other), and dir and name, which name it for
// the *at calls: the open directory holding it and its name there by descriptor, else AT_FDCWD
// and the path.
struct WalkEntry {
    std::string_view path;
    FileKind type;
    int dir = AT_FDCWD;
    std::string_view name{};
    bool after = false;  // by descriptor: a directory met again once its contents are done
};

struct WalkOptions {
    // Links are followed and reported as what they lead to; a link that leads nowhere fails with
    // ENOENT, one that leads back to a directory being walked with walk_loop_error.
    bool follow_links = false;
    // A path that is not valid UTF-8 fails with invalid_utf8_error before it is examined.
    bool utf8_paths = false;
    // For removal: directories are opened from their parent without following links, only the
    // one being walked is open (at most two descriptors at any depth), and each directory, the
    // start included, is visited again after its contents. The start is not followed.
    bool by_descriptor = false;
    // A directory that cannot be listed (gone since its parent was read, or unreadable) is passed
    // over instead of failing the walk, for a watcher that takes what it can see.
    bool skip_unlistable = false;
};

// What the visitor wants next: go on (into a directory too), go on but not below this
// directory, or stop.
enum class WalkStep { Next, Skip, Stop };
using WalkVisitor = std::function<SysResult<WalkStep>(WalkEntry const&)>;

// Walks a tree depth first, pre-order: the start itself (followed if it is a link), then each
// entry of a directory, a sub-directory's entries right after it. Each level is listed whole
// before its entries are visited, so the order is the listing order and depth costs no
// descriptors. Without follow_links, links below the start are reported but never entered.
// Stops early, with success, on WalkStep::Stop, and with the visitor's error on one.
[[nodiscard]] SysResult<void> walk_tree(std::string const& start, WalkOptions options, WalkVisitor const& visit);

// Creates a directory and its missing parents; directories that exist are fine. Mode 0777 less umask.
[[nodiscard]] SysResult<void> create_directories(std::string const& path);
[[nodiscard]] SysResult<void> create_directory(std::string const& path);

// An open directory, for the calls below that name a path relative to it: the system then walks
// only the names below it, not the whole path from the top. Links are followed to it.
[[nodiscard]] SysResult<int> open_directory(std::string const& path);
void close_directory(int dir);

// As create_directory and replace_file, for name relative to the open directory dir; a failure
// concerns path, the whole path that name stands for.
[[nodiscard]] SysResult<void> create_directory_at(int dir, std::string const& name, std::string const& path);
[[nodiscard]] SysResult<void> replace_file_at(int dir, std::string const& name, std::string const& path,
                                              std::string_view data);

// Creates or truncates the file and writes all of data.
[[nodiscard]] SysResult<void> write_file(std::string const& path, std::string_view data);
// The same, but a link at path is never followed: it is removed and the file made in its place.
[[nodiscard]] SysResult<void> replace_file(std::string const& path, std::string_view data);

// Copies content and permission bits of source to a new or truncated file destination.
[[nodiscard]] SysResult<void> copy_file(std::string const& source, std::string const& destination);

// The first path below the directory at path that lies on another mount (a mount point, or a
// file mounted over a file), or none. Links are not followed.
[[nodiscard]] SysResult<std::optional<std::string>> find_mount_below(std::string const& path);

// Removes path without following links: a link is unlinked, a directory removed with all it
// holds, walked by descriptor. A path that is not a link and not a directory fails with ENOTDIR.
[[nodiscard]] SysResult<void> remove_tree(std::string const& path);

// The resolved absolute path.
[[nodiscard]] SysResult<std::string> real_path(std::string const& path);

// Device and inode of what path names, following links.
[[nodiscard]] SysResult<FileId> file_id(std::string const& path);
// The same without following a final link: the identity of the link itself.
[[nodiscard]] SysResult<FileId> link_id(std::string const& path);

// Whether directory is path or one of path's ancestors, compared by device and inode so that
// links and bind mounts cannot hide it. A path that does not exist is enclosed by nothing.
[[nodiscard]] SysResult<bool> encloses(FileId directory, std::string const& path);

}  // namespace verdel
