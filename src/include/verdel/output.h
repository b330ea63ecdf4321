// The rules of the output: where pages may go, how a copy_files entry is copied into a target,
// and clean, which removes the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "verdel/fs.h"
#include "verdel/site_error.h"
#include "verdel/target.h"

namespace verdel {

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
// Before anything is written: no page with a permalink is written over a file the build reads or
// one that copy_files writes.
[[nodiscard]] Result<void> check_permalink_files(std::vector<PagePlace> const& pages, SiteConfig const& config,
                                                 std::string_view project);

// Before anything is written: every copy_files entry must end in a name of its own.
[[nodiscard]] Result<void> check_copy_entries(SiteConfig const& config);

// The source folders (a collection, a copy entry, layouts, data) that the output is or lies inside,
// directly or through a link, as the configuration names them: a build fills such a folder with
// output, and the next build reads that as a source. By device and inode, against the nearest
// directory of the output that exists.
std::vector<std::string> sources_holding_output(std::string_view project, SiteConfig const& config);

// Removes the output directory (only the link, when it is a link).
[[nodiscard]] Result<void> clean_project(std::string_view project);

// The message for a copy_files entry that names nothing.
std::string unprocessed_path_message(std::string_view path);

// That failure for the entry at index of copy_files, located on the entry in config.rux.
SiteError missing_copy_source(std::string_view project, std::string_view from, std::string const& entry,
                              std::size_t index);

// Places error on the copy_files entry at index: config.rux, the entry's position and its text.
void locate_on_copy_entry(SiteError& error, std::string_view project, std::size_t index);

// Marks a failure of copying the copy_files entry at index as that entry's (FailedCopy), so the
// author's tools can place it on the entry; the message stays.
[[nodiscard]] Result<void> of_copy_entry(Result<void> copied, std::string const& entry, std::size_t index);

// Copies the copy_files entry from into the directory to, never overwriting; failures are
// "Filesystem error: " SiteErrors.
[[nodiscard]] Result<void> copy_entry(std::string const& from, std::string const& to, CopyTarget& target);

// What copy_entry would copy from the directory root: the tree listed following links, refusing
// a link back to an open ancestor; failures are "Filesystem error: " SiteErrors.
[[nodiscard]] Result<CopyListing> list_copied_tree(std::string const& root);

}  // namespace verdel
