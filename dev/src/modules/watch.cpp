#include "dev/watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel::dev {

namespace {

constexpr std::uint32_t watched_events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

bool is_editor_scratch(std::string_view name)
{
    if (name.empty())
        return false;
    if (name.ends_with('~') || name.starts_with(".#")
        || (name.size() > 2 && name.starts_with('#') && name.ends_with('#')))
        return true;
    // vim: ".name.swp", stepping back through ".swo", ".swn", ... when taken.
    if (name.size() > 5 && name.starts_with('.') && name.substr(name.size() - 4, 3) == ".sw")
        return true;
    // vim checks that it may write a directory with a file named 4913, then 5036, 5159, ...
    if (name.size() <= 9 && name.find_first_not_of("0123456789") == std::string_view::npos) {
        unsigned long number = std::stoul(std::string{name});
        return number >= 4913 && (number - 4913) % 123 == 0;
    }
    return false;
}

void ProjectChanges::merge(ProjectChanges&& later)
{
    unsure = unsure || later.unsure;
    // A file's first event is the earlier one's.
    for (auto& [path, made] : later.files)
        files.emplace(path, made);
}

void ProjectWatcher::ignore_below(std::string path)
{
    if (path == m_ignored)
        return;
    m_ignored = std::move(path);
    for (auto const& [wd, directory] : m_directories)
        if (ignored(directory))
            ::inotify_rm_watch(m_fd, wd);
    m_directories.clear();
    watch_tree(m_project);
}

bool ProjectWatcher::ignored(std::string const& path) const
{
    return !m_ignored.empty() && lies_within(path, m_ignored);
}

std::expected<ProjectWatcher, std::string> ProjectWatcher::open(std::string project)
{
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return std::unexpected(std::string{"cannot watch files: "} + std::strerror(errno));
    ProjectWatcher watcher(fd, std::move(project));
    watcher.watch_tree(watcher.m_project);
    return watcher;
}

ProjectWatcher::ProjectWatcher(ProjectWatcher&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_project(std::move(other.m_project)),
      m_ignored(std::move(other.m_ignored)),
      m_directories(std::move(other.m_directories)),
      m_incomplete(other.m_incomplete)
{}

ProjectWatcher::~ProjectWatcher()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ProjectWatcher::watch_tree(std::string const& top)
{
    // The content walk's own walker: the project itself may be a link; nothing below it is
    // followed.
    auto walked = walk_tree(top, {.skip_unlistable = true}, [&](WalkEntry const& entry) -> SysResult<WalkStep> {
        if (entry.type != FileKind::Directory)
            return WalkStep::Next;
        std::string directory{entry.path};
        if (ignored(directory))
            return WalkStep::Skip;
        std::uint32_t flags = IN_ONLYDIR | (directory == m_project ? 0 : IN_DONT_FOLLOW);
        int wd = ::inotify_add_watch(m_fd, directory.c_str(), watched_events | flags);
        if (wd < 0) {
            // A directory that is gone already needs no watch; running out of watches does.
            if (errno == ENOSPC || errno == ENOMEM)
                m_incomplete = true;
            return WalkStep::Skip;
        }
        m_directories[wd] = std::move(directory);
        return WalkStep::Next;
    });
    // What could not be examined at all needs no watch.
    (void)walked;
}

bool ProjectWatcher::drain()
{
    alignas(inotify_event) char buffer[64 * 1024];
    bool any = false;
    bool rescan = false;
    std::vector<std::string> added;
    for (;;) {
        ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (char* at = buffer; at < buffer + count;) {
            auto const* event = reinterpret_cast<inotify_event const*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                any = rescan = m_changes.unsure = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                m_directories.erase(event->wd);
                continue;
            }
            // A watch just given up (below the output directory) may still report a little.
            auto found = m_directories.find(event->wd);
            if (found == m_directories.end())
                continue;
            if (event->len == 0) {
                any = m_changes.unsure = true;
                continue;
            }
            std::string_view name = event->name;
            bool directory = event->mask & IN_ISDIR;
            std::string path = join_path(found->second, name);
            if ((!directory && is_editor_scratch(name)) || ignored(path))
                continue;
            any = true;
            if (!directory) {
                m_changes.files.emplace(std::move(path), (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0);
                continue;
            }
            m_changes.unsure = true;
            // A moved directory keeps its watches under a new name, so every name is looked up again.
            if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO))
                rescan = true;
            else if (event->mask & IN_CREATE)
                added.push_back(std::move(path));
        }
    }
    if (rescan) {
        m_directories.clear();
        watch_tree(m_project);
    } else {
        for (std::string const& directory : added)
            watch_tree(directory);
    }
    return any;
}

ProjectWatcher::Wake ProjectWatcher::wait_for_change(int stop_fd, std::chrono::milliseconds quiet)
{
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int timeout = -1;  // until the first event; then the quiet time
    auto deadline = std::chrono::steady_clock::time_point::max();
    for (;;) {
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Wake::Stopped;
        }
        if (fds[1].revents)
            return Wake::Stopped;
        if (ready == 0 && timeout >= 0)
            return Wake::Changed;
        if ((fds[0].revents & POLLIN) && drain() && timeout < 0) {
            deadline = std::chrono::steady_clock::now() + quiet * 10;
            timeout = static_cast<int>(quiet.count());
        }
        // A stream of events that never pauses still gets a rebuild now and then.
        if (timeout >= 0 && std::chrono::steady_clock::now() >= deadline)
            return Wake::Changed;
    }
}

}  // namespace verdel::dev
