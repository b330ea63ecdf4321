// The real System: each member is the one POSIX call it names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "verdel/fs.h"

namespace verdel {

namespace {

// What a listing's d_type says an entry is.
FileKind kind_of(unsigned char type)
{
    // DT_UNKNOWN means the file system did not tell the type, so it stays apart from Other, which
    // covers known kinds such as sockets and devices.
    switch (type) {
    case DT_REG: return FileKind::File;
    case DT_DIR: return FileKind::Directory;
    case DT_LNK: return FileKind::Link;
    case DT_UNKNOWN: return FileKind::Unknown;
    default: return FileKind::Other;
    }
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Two error conventions meet here: list and real_path return 0 or an error number, while the other
// members return -1 and leave the reason in errno.
class PosixSystem final : public System {
public:
    int open(int dir, char const* path, int flags, mode_t mode) override { return ::openat(dir, path, flags, mode); }
    ssize_t read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
    ssize_t write(int fd, void const* data, std::size_t size) override { return ::write(fd, data, size); }
    int close(int fd) override { return ::close(fd); }
    int fstat(int fd, struct stat& info) override { return ::fstat(fd, &info); }
    int stat(int dir, char const* path, struct stat& info, int flags) override
    {
        return ::fstatat(dir, path, &info, flags);
    }

    // When the kernel gives no mount id, one is built from the device numbers, with the top bit
    // set to mark it: device 8:1 becomes 0x8000000800000001.
    int mount_id(int dir, char const* path, std::uint64_t& id) override
    {
        struct statx info {};
        // An empty path asks about dir itself, which statx allows only with AT_EMPTY_PATH. A link
        // is examined itself, not its target.
        int flags = AT_SYMLINK_NOFOLLOW | (path[0] == '\0' ? AT_EMPTY_PATH : 0);
        if (::statx(dir, path, flags, STATX_MNT_ID, &info) != 0)
            return -1;
        // Without mount ids (older kernels) the device tells file systems apart, not bind mounts.
        if (info.stx_mask & STATX_MNT_ID)
            id = info.stx_mnt_id;
        else
            id = (std::uint64_t{1} << 63) | (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
        return 0;
    }

    int mkdir(int dir, char const* path, mode_t mode) override { return ::mkdirat(dir, path, mode); }
    int unlink(int dir, char const* path, int flags) override { return ::unlinkat(dir, path, flags); }
    int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }

    int list(int dir, char const* path, std::vector<DirEntry>& entries) override
    {
        DIR* opened = nullptr;
        if (dir == AT_FDCWD) {
            opened = ::opendir(path);
        } else {
            // fdopendir needs a descriptor, so a path relative to dir is opened first. Once
            // fdopendir succeeds, the stream owns that descriptor and closedir closes it too.
            int fd = ::openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return errno;
            opened = ::fdopendir(fd);
            if (opened == nullptr) {
                // Saved first, because close may overwrite errno.
                int error_number = errno;
                ::close(fd);
                return error_number;
            }
        }
        if (opened == nullptr)
            return errno;
        std::unique_ptr<DIR, DirCloser> stream{opened};
        // A listing that fails to open leaves entries as they were; one that fails midway leaves
        // those read so far.
        entries.clear();
        while (true) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It is reset on each round so that a stale value is not taken for a failure;
            // at the end, 0 is returned.
            errno = 0;
            dirent* entry = ::readdir(stream.get());
            if (entry == nullptr)
                return errno;
            char const* name = entry->d_name;
            // Skips "." and ".." alone; names such as ".git" or "..a" are kept.
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            entries.push_back(DirEntry{name, kind_of(entry->d_type)});
        }
    }

    int real_path(char const* path, std::string& resolved) override
    {
        // Given a null buffer, realpath allocates the result with malloc, hence free as the
        // deleter.
        std::unique_ptr<char, decltype(&std::free)> result{::realpath(path, nullptr), &std::free};
        if (!result)
            return errno;
        resolved = result.get();
        return 0;
    }
};

// Null stands for the real system.
System* current = nullptr;

}  // namespace

System& posix_system()
{
    static PosixSystem instance;
    return instance;
}

System& current_system() { return current != nullptr ? *current : posix_system(); }

// Overrides nest: each one remembers the one before and restores it, so they must end in reverse
// order. Only the address is kept, so replacement must outlive the override.
SystemOverride::SystemOverride(System& replacement) : m_previous(current) { current = &replacement; }

SystemOverride::~SystemOverride() { current = m_previous; }

}  // namespace verdel
