// The site as `serve` holds it: every page rendered in memory by URL, the copy_files entries by the
// name they get in the output, or the located error of the last pass. A snapshot never changes once
// made; the server swaps in a new one after each rebuild, and requests keep the one they started with.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "verdel/site_pass.h"

namespace verdel::dev {

struct CopiedEntry {
    std::string name;  // the first component of its URLs: the entry's file name
    std::string source;  // the project path it is copied from
};

struct SiteSnapshot {
    std::unordered_map<std::string, std::string> pages;  // URL without trailing "/" ("/" for the home page) to HTML
    // Pages written as a file of their own name (a permalink such as /feed.xml), by that URL.
    std::unordered_map<std::string, std::string> named;
    std::size_t drafts = 0;  // how many of the pages are drafts
    std::vector<CopiedEntry> copied;
    std::string project_root;  // the project's resolved path; files served lie inside it
    std::optional<std::string> error;  // the formatted diagnostic when the pass failed
    bool cancelled = false;  // the pass was abandoned; the snapshot holds nothing
};

// Renders the project with the build's pass into memory, writing nothing. Once cancel is set the
// pass ends early (between pages and inside renders), and what it returns is to be dropped.
SiteSnapshot render_snapshot(std::string_view project, std::atomic<bool> const* cancel = nullptr,
                             Drafts drafts = Drafts::Include);

// The URL a page written to output_dir is served at, given the output directory of the site.
std::optional<std::string> page_url(std::string_view output_dir, std::string_view site_output);

// What a request path names in a snapshot.
struct Resolved {
    enum class Kind { NotFound, Page, File } kind = Kind::NotFound;
    std::string const* html = nullptr;  // Page: the rendered page
    std::string file;  // File: the resolved path of a copied file
    std::string_view type;  // Page: its media type when it is not an HTML page (a permalink file)
};

// What answers a path that names nothing: the site's own /404.html, when it has one.
Resolved site_not_found_page(SiteSnapshot const& site);

// Resolves a decoded request path. Only "/" followed by plain names is answered: "." and ".."
// components, NUL bytes and files whose resolved path leaves the project are NotFound.
Resolved resolve_request(SiteSnapshot const& site, std::string_view path);

// The HTML with the reload script placed before its last "</body>" (or at the end when it has none).
// The script opens a WebSocket at events_path and reloads the page once the build it is told of
// differs from version; it opens the socket again whenever it closes.
std::string with_reload_script(std::string_view html, std::string_view events_path, std::string_view version);

// The error page: the diagnostic as preformatted text, escaped.
std::string error_page(std::string_view diagnostic);

// The media type served for a file name.
std::string_view media_type(std::string_view file_name);

// The media type of a file's bytes: that of its name, except that an .xml file whose root element
// is <rss> or <feed> is an RSS or an Atom feed.
std::string_view media_type(std::string_view file_name, std::string_view bytes);

}  // namespace verdel::dev
