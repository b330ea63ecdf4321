// Everything Verdel writes to or removes from the file system: build (build.cpp) and clean of a
// project.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "verdel/fs.h"
#include "verdel/site_error.h"

namespace verdel {

// Gathers the site, writes every page as index.html, then copies the copy_files entries.
[[nodiscard]] Result<void> build_project(std::string_view project);

// Where a page is written: its output directory and the content file it comes from.
struct PagePlace {
    std::string_view output_dir;
    std::string_view source;
    std::string_view permalink = {};  // empty: the page is its directory's index.html
};

// Before anything is written: every page must land inside output, no two on one file, and no
// page with a permalink on a file that another page needs as a directory.
[[nodiscard]] Result<void> check_page_places(std::vector<PagePlace> const& pages, std::string const& output);

struct SiteConfig;
// Before anything is written: every copy_files entry must end in a name of its own.
[[nodiscard]] Result<void> check_copy_entries(SiteConfig const& config);

struct RenderedPage;
// Both checks above for a gathered site, as build makes them before writing anything, and that
// no page with a permalink is written over a file the build reads or one that copy_files writes.
[[nodiscard]] Result<void> check_site_places(std::vector<RenderedPage> const& pages, SiteConfig const& config,
                                             std::string_view project);

// Removes the output directory (only the link, when it is a link).
[[nodiscard]] Result<void> clean_project(std::string_view project);

// Where the copy step writes: the file system, or a model of a fresh output (verdel-dev check
// plays the step out without writing anything).
class CopyTarget {
public:
    enum class Before { Directory, File };  // what the caller is about to make at the path
    virtual ~CopyTarget() = default;
    virtual bool exists(std::string const& path, Before before) = 0;
    virtual SysResult<void> make_directory(std::string const& path) = 0;
    virtual SysResult<void> copy_file(std::string const& source, std::string const& destination) = 0;
};
CopyTarget& disk();

// The message for a copy_files entry that names nothing.
std::string unprocessed_path_message(std::string_view path);

// That failure for the entry at index of copy_files, located on the entry in config.rux.
SiteError missing_copy_source(std::string_view project, std::string_view from, std::string const& entry,
                              std::size_t index);

// Copies the copy_files entry from into the directory to, never overwriting; failures are
// "Filesystem error: " SiteErrors.
[[nodiscard]] Result<void> copy_entry(std::string const& from, std::string const& to, CopyTarget& target = disk());

struct CopyListing {
    std::vector<std::string> directories;  // the root first, every directory before those inside it
    std::vector<std::string> files;
};

// What copy_entry would copy from the directory root: the tree listed following links, refusing
// a link back to an open ancestor; failures are "Filesystem error: " SiteErrors.
[[nodiscard]] Result<CopyListing> list_copied_tree(std::string const& root);

}  // namespace verdel
