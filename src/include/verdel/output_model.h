// Targets that write nothing: a model of a fresh output, which plays the pass's writes out as the
// system would do them on a project whose output does not exist yet, and memory, which keeps
// the pages and what each copy entry copies as well.
//
// The model resolves every path as the system would: through the directories it has made
// (so "out/../static" is "static" once "out" is made), and on disk elsewhere, following links.
// Inside the output nothing exists but what the pass makes. When the output is the project or
// encloses it there is no fresh state to model, and the disk is taken as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "verdel/fs.h"
#include "verdel/target.h"

namespace verdel {

class OutputModel : public SiteTarget {
public:
    explicit OutputModel(std::string project);
    [[nodiscard]] bool needs_page_bytes() const override { return false; }

    void start(std::string const& output) override;
    SysResult<void> write_page(std::string const& output_dir, std::string_view file_name, HeldPage const* page,
                               std::string_view source) override;
    void start_entry(std::string const& entry, std::string const& from) override;
    std::optional<WriteNote> take_note() override;

    bool exists(std::string const& path, Before before) override;
    SysResult<void> make_directory(std::string const& path) override;
    SysResult<void> copy_file(std::string const& source, std::string const& destination) override;
    FileKind source_kind(std::string const& path) override;
    [[nodiscard]] Result<CopyListing> list_source(std::string const& root) override;

    // Where path lies on disk once the pass is done: its resolved path, or none when it is
    // missing or made by the pass.
    [[nodiscard]] std::optional<std::string> disk_path(std::string const& path);

protected:
    struct Found {
        std::string key;  // the resolved absolute path
        FileKind kind = FileKind::Missing;
        int error = 0;  // why a path on the way could not be followed
        bool through_model = false;  // whether the model, not the disk, decided it
        bool in_output = false;  // whether key lies in the fresh output
    };

    [[nodiscard]] Found resolve(std::string_view path);

private:
    struct Made {
        FileKind kind;
        std::uint32_t by;  // who made it, for notes: an index into m_writers
    };
    struct OnDisk {
        std::string key;
        FileKind kind;
        std::string link = {};  // what a link holds that led nowhere when it was looked at
    };
    // A writer as the pass names it: a page by its source path, an entry as written. Its name
    // for notes is made only when a note needs it.
    struct Source {
        Writer::Kind kind;
        std::string text;
    };
    // Lookups by std::string_view as well as by std::string.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <typename T>
    using ByPath = std::unordered_map<std::string, T, Hash, std::equal_to<>>;

    [[nodiscard]] OnDisk const& on_disk(std::string const& key);
    [[nodiscard]] bool in_fresh_output(std::string_view key) const;
    [[nodiscard]] Found base(bool absolute) const;
    void step(Found& found, std::string_view name);
    void follow_link(Found& found, std::string const& link);
    [[nodiscard]] Writer writer(std::uint32_t index) const;
    void start_writer(Writer::Kind kind, std::string_view text);
    [[nodiscard]] std::optional<Writer> made_by(std::string const& path);
    SysResult<void> make(std::string const& path, FileKind kind);
    SysResult<void> make_directories(std::string const& path);
    bool made_fresh(std::string_view output_dir, std::string_view file_name);
    void note_missing_output(std::string const& path);

    std::string m_project;
    std::string m_output;  // as the configuration names it
    std::string m_output_key;  // resolved; empty when there is no fresh output to model
    std::string m_cwd;
    std::vector<Source> m_writers;  // the last is who the pass writes for now
    std::optional<WriteNote> m_note;
    ByPath<Made> m_made;  // by resolved path
    std::unordered_map<std::string, OnDisk> m_disk;  // resolved paths of what exists on disk
    // Paths as the pass spells them that resolved to a directory. A directory stays one: the
    // model never removes what it made, and what it reads of the disk it reads once.
    ByPath<Found> m_directories;
    int m_links = 0;  // links being followed, one inside the other
};

// Memory: the model, keeping every page's bytes by its output directory and, for each copy
// entry that copies, the name it gets in the output and where its files are read on disk.
class MemoryOutput : public OutputModel {
public:
    using OutputModel::OutputModel;
    [[nodiscard]] bool needs_page_bytes() const override { return true; }

    struct Entry {
        std::string name;
        std::string source;
    };

    SysResult<void> write_page(std::string const& output_dir, std::string_view file_name, HeldPage const* page,
                               std::string_view source) override;
    void start_entry(std::string const& entry, std::string const& from) override;
    SysResult<void> copy_file(std::string const& source, std::string const& destination) override;

    struct Written {
        std::string output_dir;
        std::string file_name;
        std::string bytes;
    };
    std::vector<Written> pages;  // in write order
    std::vector<Entry> entries;  // the entries copied from disk
    // A page's file copied by an entry that names a part of the output: the copy's path, bytes.
    std::vector<std::pair<std::string, std::string>> copied_pages;

private:
    std::string m_scratch;
    std::unordered_map<std::string, std::size_t> m_page_at;  // resolved index.html to its place in pages
};

}  // namespace verdel
