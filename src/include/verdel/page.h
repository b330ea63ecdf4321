// One content page: its front matter, its body as HTML, its URL and where it is written, and the
// record the pass keeps of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "layout/value.h"
#include "rux/error.h"
#include "rux/string_map.h"
#include "verdel/site_error.h"

namespace verdel {

struct PageMeta {
    std::string title;
    std::string layout;
    std::string description;
    std::optional<rux::StringMap> user_config;
    std::optional<std::string> permalink;  // where the page is written, in place of its path's address
    bool draft = false;  // left out of build and test
};

// Fills the record from a page's front matter; fails with the configuration language's error.
[[nodiscard]] rux::Result<PageMeta> page_meta_from_str(std::string_view text);

struct Page {
    PageMeta data;
    std::optional<std::string> content;  // absent when the file has no body
    std::string url;  // always starts with "/"
};

struct CompiledPage {
    Page page;
    std::string output_dir;  // receives the rendered page as file_name
    std::string file_name = "index.html";  // another name only for a permalink
};

struct PageAddress {
    std::string url;
    std::string output_dir;
    std::string file_name = "index.html";
};

// Where a page with a permalink is written: the permalink names a file below dist_dir, or with a
// trailing "/" a directory that gets index.html. It must start with "/" and hold no empty, "."
// or ".." part (and no NUL); page names the page in the refusal.
// The name of the file a page is written as: index.html, or the last part of its permalink.
[[nodiscard]] std::string_view output_file_name(std::string_view permalink);

[[nodiscard]] Result<PageAddress> permalink_address(std::string_view dist_dir, std::string_view permalink,
                                                    std::string_view project, std::string_view page);

// The URL and output directory of the content file at path, from the path alone; fails as
// compile_page does for a path without a stem or outside project.
[[nodiscard]] Result<PageAddress> page_address(std::string_view dist_dir, std::string const& path,
                                               std::string_view project);

// Compiles the content file at path, which lies inside project; dist_dir is the configuration's.
[[nodiscard]] Result<CompiledPage> compile_page(std::string_view dist_dir, std::string const& path,
                                                std::string_view project);

// Whether a pass takes the pages marked as drafts: build and test leave them out entirely (not
// rendered, in no collection, not in site.pages); the author's tools show them.
enum class Drafts { Leave, Include };

// A compiled page as the pass keeps it: its value tree, layout name and output directory.
struct GatheredPage {
    layout::ValuePtr value;
    std::string layout;
    std::string output_dir;
    std::string permalink;  // as the front matter gives it; empty without one
    bool draft = false;
};

// Compiles a page into its value tree; failures name the page.
[[nodiscard]] Result<GatheredPage> gather_page(std::string_view dist_dir, std::string const& path,
                                               std::string_view project);

}  // namespace verdel
