// The platform layer: the few POSIX file operations Verdel needs, with the exact error texts it
// promises. Nothing else in the site builder calls the operating system. Paths are byte strings.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "verdel/site_error.h"

namespace verdel {

// An operation that fails with an errno value.
template <typename T>
using SysResult = std::expected<T, int>;

// The system reads a path only up to its first NUL byte, so a path holding one would name another
// file. Such a path never reaches the system: operations fail with this number instead of an errno.
inline constexpr int nul_in_path_error = -1;

// The C library's description of an error number, then " (os error N)"; for nul_in_path_error
// the fixed nul_in_path_text.
std::string os_error_text(int error_number);

inline constexpr std::string_view nul_in_path_text = "file name contained an unexpected NUL byte";

// The description used for a file that is not valid UTF-8.
inline constexpr std::string_view invalid_utf8_text = "stream did not contain valid UTF-8";

// The description used for a device, FIFO or socket where a file is read.
inline constexpr std::string_view not_a_file_text = "not a regular file";

// Reads a whole file as UTF-8 text; failures are "I/O error: " and the description.
[[nodiscard]] Result<std::string> read_file(std::string const& path);

enum class FileKind { Missing, File, Directory, Other };

// The kind of what path names, following symbolic links; anything that cannot be examined
// (a path holding a NUL byte included) is Missing.
FileKind file_kind(std::string const& path);
inline bool path_exists(std::string const& path) { return file_kind(path) != FileKind::Missing; }
inline bool is_directory(std::string const& path) { return file_kind(path) == FileKind::Directory; }
inline bool is_regular_file(std::string const& path) { return file_kind(path) == FileKind::File; }
bool is_symlink(std::string const& path);

struct DirEntry {
    std::string name;
    unsigned char type;  // the listing's d_type: DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...
};

// One directory level in the order the operating system lists it, without "." and "..".
[[nodiscard]] SysResult<std::vector<DirEntry>> list_directory(std::string const& path);

// Whether an entry listed in its directory is a regular file once links are followed.
bool entry_is_file(std::string const& path, unsigned char type);

// One entry met by walk_tree: its path (the start joined with the names below it) and listing type.
struct WalkEntry {
    std::string_view path;
    unsigned char type;
};

// Walks a tree depth first, pre-order: the start itself, then each entry of a directory, a
// sub-directory's entries right after it. The start is followed if it is a link; links below it
// are reported but never descended. A failure is a "Traversal error: " SiteError.
[[nodiscard]] Result<void> walk_tree(std::string const& start, std::function<Result<void>(WalkEntry const&)> const& visit);

// Creates a directory and its missing parents; directories that exist are fine. Mode 0777 less umask.
[[nodiscard]] SysResult<void> create_directories(std::string const& path);
[[nodiscard]] SysResult<void> create_directory(std::string const& path);

// Creates or truncates the file and writes all of data; failures are "I/O error: " SiteErrors.
[[nodiscard]] Result<void> write_file(std::string const& path, std::string_view data);

// Copies content and permission bits of source to a new or truncated file destination.
[[nodiscard]] SysResult<void> copy_file(std::string const& source, std::string const& destination);

// Removes path without following links: a link or file is unlinked, a directory removed with all
// it holds. A path that is not a link and not a directory fails with ENOTDIR.
[[nodiscard]] SysResult<void> remove_tree(std::string const& path);

// The resolved absolute path, or an errno.
[[nodiscard]] SysResult<std::string> real_path(std::string const& path);

// Device and inode of what path names, following links.
struct FileId {
    std::uint64_t device = 0, inode = 0;
    friend bool operator==(FileId const&, FileId const&) = default;
};
[[nodiscard]] SysResult<FileId> file_id(std::string const& path);

}  // namespace verdel
