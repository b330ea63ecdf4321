// The gathering pass: every page of a project compiled and rendered, in content-walk order.
// It writes nothing; build and test hand the result on.
#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "verdel/config.h"
#include "verdel/context.h"
#include "verdel/render.h"
#include "verdel/site_error.h"

namespace verdel {

struct RenderedPage {
    HeldPage html;
    std::string output_dir;
    std::string source;  // the content file, as the walk found it
    std::string permalink;  // as its front matter gives it; empty without one
    bool draft = false;
};

// Whether a pass takes the pages marked as drafts: build and test leave them out entirely (not
// rendered, in no collection, not in site.pages); the author's tools show them.
enum class Drafts { Leave, Include };

// Every page is compiled before any is rendered, since a layout may list the whole site.
// cancel, when given, ends the pass early once set (checked between pages and inside renders): a
// preview drops a pass that a newer change has made stale.
[[nodiscard]] Result<std::vector<RenderedPage>>
gather_site(std::string_view project, std::atomic<bool> const* cancel = nullptr, Drafts drafts = Drafts::Leave);

// A compiled page kept for the rest of the pass: its value tree, layout name and output directory.
struct GatheredPage {
    layout::ValuePtr value;
    std::string layout;
    std::string output_dir;
    std::string permalink;  // as the front matter gives it; empty without one
    bool draft = false;
};

// Pages compiled for a collection, by path, so the content walk need not compile them again.
using PageCache = std::unordered_map<std::string, GatheredPage>;

// The collections of the iter_content directories as a value tree (null when the configuration
// names none); every page compiled on the way lands in cache.
[[nodiscard]] Result<layout::ValuePtr> gather_collections(std::string_view project, SiteConfig const& config,
                                                          PageCache& cache, Drafts drafts = Drafts::Leave);

// Compiles a page into its value tree.
[[nodiscard]] Result<GatheredPage> gather_page(std::string_view dist_dir, std::string const& path,
                                               std::string_view project);

// The paths of all content pages below project, in walk order. A deque, so the pass can give back
// the memory of the paths it is done with.
[[nodiscard]] Result<std::deque<std::string>> find_content_pages(std::string_view project);

// The data files below project/data keyed by stem; absent when nothing exists at data.
[[nodiscard]] Result<std::optional<DataMap>> gather_data(std::string_view project);

// The rux files below project/data in walk order: absent when nothing exists at data; a failure
// when the walk fails or finds none.
[[nodiscard]] Result<std::optional<std::vector<std::string>>> find_data_files(std::string_view project);

struct NamedDataFile {
    std::string stem;
    DataFile file;
};

// Reads and maps one data file found by find_data_files; failures name the file.
[[nodiscard]] Result<NamedDataFile> load_data_file(std::string const& path, std::string_view project);

// Whether an entry listed in an iter_content directory is a collection page; entries without a
// usable extension fail the pass, pages or not.
[[nodiscard]] Result<bool> is_collection_page(std::string const& path, unsigned char type);

}  // namespace verdel
