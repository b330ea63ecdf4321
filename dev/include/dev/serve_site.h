// The site as `serve` holds it: every page rendered in memory by URL, the copy_files entries by the
// name they get in the output, or the located error of the last pass. A snapshot never changes once
// made; the server swaps in a new one after each rebuild, and requests keep the one they started with.
//
// PreviewSite keeps what the last pass rendered and, after a save, renders again only the pages
// that can see what changed; what it cannot tell for sure gets the whole pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dev/watch.h"
#include "verdel/render.h"
#include "verdel/site_pass.h"

namespace verdel::dev {

// A page as a snapshot holds it: as the pass held it (pieces of its value tree and of its
// layout's text, shared with the pass, not copied) or as a text of its own.
class ServedPage {
public:
    ServedPage(std::string text) : m_text(std::make_shared<std::string const>(std::move(text))) {}
    ServedPage(char const* text) : ServedPage(std::string{text}) {}
    explicit ServedPage(std::shared_ptr<HeldPage const> held) : m_held(std::move(held)) {}

    [[nodiscard]] std::string bytes() const;

private:
    std::shared_ptr<HeldPage const> m_held;
    std::shared_ptr<std::string const> m_text;
};

// Where a page's file is in a snapshot: an index.html by its directory's URL, a file of another
// name (a permalink such as /feed.xml) by its own.
struct PageKey {
    std::string url;
    bool named = false;
};

struct CopiedEntry {
    std::string name;  // the first component of its URLs: the entry's file name
    std::string source;  // the project path it is copied from
};

struct SiteSnapshot {
    std::unordered_map<std::string, ServedPage> pages;  // URL without trailing "/" ("/" for the home page) to HTML
    // Pages written as a file of their own name (a permalink such as /feed.xml), by that URL.
    std::unordered_map<std::string, ServedPage> named;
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

// What a layout's render can read of the site beyond its own page: whether it reads site.pages,
// which collections, which data files; everything when it hands the whole context on (@root) or
// cannot be read or compiled. Layouts it calls see only what it hands them, so its own paths say
// all.
struct LayoutReads {
    bool everything = false;
    bool pages = false;
    bool all_collections = false;
    std::set<std::string, std::less<>> collections;
    bool all_data = false;
    std::set<std::string, std::less<>> data;
};
[[nodiscard]] LayoutReads layout_reads(std::string_view project, std::string const& layout);

// The site serve shows, kept between passes. The first update runs the whole pass; later ones
// take the changes the watcher saw and, when they are only edits of existing pages and data
// files, read those again and render again the pages that can see them (the page itself; pages
// whose layouts read site.pages, its collection or a changed data file). Anything else (a file
// made, removed or renamed, a layout, config.rux, a copy_files source, a directory, an error in
// the last pass or in the new one) runs the whole pass, so every snapshot is what a fresh pass gives.
class PreviewSite {
public:
    PreviewSite(std::string project, Drafts drafts, std::atomic<bool> const* cancel = nullptr);
    ~PreviewSite();
    PreviewSite(PreviewSite const&) = delete;
    PreviewSite& operator=(PreviewSite const&) = delete;

    // The site after changes; a cancelled snapshot (to be dropped) once cancel is set.
    [[nodiscard]] SiteSnapshot update(ProjectChanges const& changes);
    // The whole pass.
    [[nodiscard]] SiteSnapshot rebuild();

    // Pages the last update rendered (all of them after a whole pass), for tests and benchmarks.
    [[nodiscard]] std::size_t rendered_last() const { return m_rendered_last; }
    [[nodiscard]] bool whole_last() const { return m_whole_last; }

private:
    struct Page;
    [[nodiscard]] std::optional<SiteSnapshot> edit(ProjectChanges const& changes);
    [[nodiscard]] LayoutReads const& reads(std::string const& layout);
    // Takes what a successful pass rendered; false when it cannot follow edits to it.
    [[nodiscard]] bool hold(PassReport& report, std::vector<std::optional<PageKey>>& keys);

    std::string m_project;
    Drafts m_drafts;
    std::atomic<bool> const* m_cancel;
    bool m_kept = false;  // the last pass succeeded, and what follows an edit is kept
    bool m_content_read_elsewhere = true;  // some layout can read a page's content in the lists
    bool m_lists_content = true;  // the lists hold pages with their content
    std::vector<Page> m_pages;
    std::unordered_map<std::string, std::size_t> m_by_file;  // project-relative source to its page
    std::set<std::string, std::less<>> m_data_files;  // project-relative
    std::optional<SiteConfig> m_config;
    layout::ValuePtr m_site, m_data;
    std::map<std::string, LayoutReads, std::less<>> m_reads;
    std::vector<std::unique_ptr<PageRenderer>> m_renderers;  // one per thread
    SiteSnapshot m_snapshot;
    std::size_t m_rendered_last = 0;
    bool m_whole_last = true;
};

// The URL a page written to output_dir is served at, given the output directory of the site.
std::optional<std::string> page_url(std::string_view output_dir, std::string_view site_output);

// What a request path names in a snapshot.
struct Resolved {
    enum class Kind { NotFound, Page, File } kind = Kind::NotFound;
    std::optional<std::string> html;  // Page: the rendered page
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
