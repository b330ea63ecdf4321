// The site pass: the one order of a build's steps, shared by build, test, check and serve. Its
// callers choose what a failure does (stop at the first, or record it and go on) and where the
// site goes (the disk; a model of a fresh output; memory), and only map what it reports.
//
//   configuration -> collections -> content walk -> data files
//     -> every page compiled, then every page rendered, in walk order (a layout may list the
//        whole site, so site.pages needs them all compiled first)
//     -> placement checks (every page inside the output, no two on one index.html; the copy entries)
//     -> every page written to the target, in walk order -> the copy_files entries, in order
//
// Nothing reaches the target until every page has rendered and has a place of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "verdel/config.h"
#include "verdel/page.h"
#include "verdel/pass_log.h"
#include "verdel/render.h"
#include "verdel/site_error.h"
#include "verdel/target.h"

namespace verdel {

struct RenderedPage {
    HeldPage html;
    std::string output_dir;
    std::string source;  // the content file, as the walk found it
    std::string permalink;  // as its front matter gives it; empty without one
    bool draft = false;
    // With PassOptions::keep_values: the page's value tree as rendered, the value collections
    // and site.pages list for it (the same tree, or one without content), and its layout's name.
    layout::ValuePtr value;
    layout::ValuePtr listed;
    std::string layout;
};

// How far a pass has got, for a progress line; the pass only ever counts up.
struct PassProgress {
    std::atomic<std::size_t> pages{0};  // in the content walk
    std::atomic<std::size_t> rendered{0};
    std::atomic<std::size_t> written{0};
};

struct PassOptions {
    OnFailure on_failure = OnFailure::Stop;
    Drafts drafts = Drafts::Leave;
    // Checked between pages and inside renders: once set, the pass ends with cancelled set and
    // the failure "The pass was cancelled" (or the render's), and writes nothing.
    std::atomic<bool> const* cancel = nullptr;
    // Names every file the pass reads, relative to the project, in PassReport::files.
    bool name_files = false;
    // Threads that read, compile and render pages; 0: job_count().
    std::size_t jobs = 0;
    // Bytes of rendered pages held until they are written; a page past them is rendered again
    // when its turn to be written comes, so memory stays bounded on a large site. On one thread
    // everything is held.
    std::size_t hold_bytes = std::size_t{24} << 20;
    PassProgress* progress = nullptr;
    // Keeps what renders a page again (RenderedPage::value, listed, layout; PassReport::site,
    // data), for a caller that renders some pages again after an edit.
    bool keep_values = false;
    // Handed the text of every content page as the pass first reads it, on the thread that reads it.
    PageTextSink page_text = {};
};

struct PassReport {
    std::vector<PassFailure> failures;  // in pass order; stopping, one at most
    std::optional<SiteConfig> config;  // when it could be read
    std::vector<RenderedPage> pages;  // the pages rendered and held, in walk order
    std::size_t rendered = 0;  // pages rendered, held or not
    std::set<std::string> files;  // with name_files
    CollectionPages collections;  // with name_files
    layout::ValuePtr site;  // with keep_values: the site and data trees every page saw
    layout::ValuePtr data;
    bool cancelled = false;

    [[nodiscard]] bool ok() const { return failures.empty() && !cancelled; }
};

// Runs the pass over project into target.
[[nodiscard]] PassReport run_site_pass(std::string_view project, SiteTarget& target, PassOptions options = {});

// For a program that ends after the pass: the rendered site stays until the process ends, as
// freeing a value tree node by node costs more than the system takes to drop the whole heap at
// exit. It stays reachable, so leak checkers do not count it.
void keep_until_exit(std::vector<RenderedPage>&& pages);

}  // namespace verdel
