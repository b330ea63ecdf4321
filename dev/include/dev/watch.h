// Watches every directory of a project with inotify, including directories made after it starts,
// and tells when something changed and then stayed quiet for a moment (an editor's save is often
// several events: a temporary file, a rename, a delete). Editors' own scratch files and anything
// below the site's output directory are not changes.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace verdel::dev {

// Whether a file name is one an editor writes beside the file it saves: vim's swap files
// (".x.swp", ".x.swo", ...) and write probes ("4913", "5036", ...), "x~" backups, emacs's ".#x"
// locks and "#x#" auto-saves.
bool is_editor_scratch(std::string_view name);

// What the events of some waits named: each file touched, and whether its first event made it
// (created, or moved in: a save by rename makes the saved name anew, and an editor's temporary
// file is made and gone again). unsure: some event tells too little to follow it file by file (a
// directory made, moved or removed, events lost, the project's own directory changed).
struct ProjectChanges {
    std::map<std::string, bool> files;  // path (as the watcher joins it) to "made by its first event"
    bool unsure = false;

    void merge(ProjectChanges&& later);
    [[nodiscard]] bool empty() const { return files.empty() && !unsure; }
};

class ProjectWatcher {
public:
    // Watches project and every directory below it; links are not followed below the top.
    [[nodiscard]] static std::expected<ProjectWatcher, std::string> open(std::string project);

    ProjectWatcher(ProjectWatcher&& other) noexcept;
    ProjectWatcher& operator=(ProjectWatcher&&) = delete;
    ProjectWatcher(ProjectWatcher const&) = delete;
    ~ProjectWatcher();

    enum class Wake { Changed, Stopped };

    // Blocks until a change has been followed by quiet for the given time (but no longer than
    // ten times that after the first event), or until stop_fd becomes readable.
    Wake wait_for_change(int stop_fd, std::chrono::milliseconds quiet);

    // The changes the waits so far saw, since the last take.
    [[nodiscard]] ProjectChanges take_changes() { return std::exchange(m_changes, {}); }

    // Whether some directory could not be watched (the system's watch limit, most often).
    bool incomplete() const { return m_incomplete; }

    // Events below path (and on path itself) are not changes, and its directories are not watched;
    // an empty path ignores nothing. A new path takes effect at once.
    void ignore_below(std::string path);

private:
    ProjectWatcher(int fd, std::string project) : m_fd(fd), m_project(std::move(project)) {}
    void watch_tree(std::string const& top);
    // Reads the pending events; returns whether there were any.
    bool drain();

    bool ignored(std::string const& path) const;

    int m_fd = -1;
    std::string m_project;
    std::string m_ignored;
    std::unordered_map<int, std::string> m_directories;
    bool m_incomplete = false;
    ProjectChanges m_changes;
};

}  // namespace verdel::dev
