// The iter_content collections: the pages found directly in each named directory, compiled once
// for the whole pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/value.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/page.h"

namespace verdel {

class PassLog;

// Pages compiled for a collection, in collection order, so the content walk need not compile
// them again. The content they hold is bounded: past the budget a page is kept without it (as
// the collection lists it), and compiled again when it is rendered.
class PageCache {
public:
    struct Page {
        PagePtr page;  // without its content when whole is false
        PagePtr listed;  // the record the collection lists
        bool whole = true;
    };

    explicit PageCache(std::size_t budget) : m_budget(budget) {}

    // Keeps page, whose content counts bytes against the budget, and listed, its value in the
    // collection.
    void add(std::string path, PagePtr page, PagePtr listed, std::size_t bytes);
    // For each path, the index of its page here, or none. A walk that meets each collection's
    // pages in the order they were listed (the system lists a directory in one order) is
    // matched by position; only a walk in another order needs a lookup.
    [[nodiscard]] std::vector<std::optional<std::size_t>> match(std::vector<std::string_view> const& paths) const;
    // Takes the page at index (one match gave); distinct indices may be taken on different threads.
    [[nodiscard]] Page take(std::size_t index) { return std::move(m_pages[index].page); }
    void clear() { std::vector<Entry>().swap(m_pages); }

private:
    struct Entry {
        std::string path;
        Page page;
    };
    std::vector<Entry> m_pages;
    std::size_t m_budget;
    std::size_t m_held = 0;
};

// Whether an entry listed in an iter_content directory is a collection page; entries without a
// usable extension fail the pass, pages or not.
[[nodiscard]] Result<bool> is_collection_page(std::string const& path, FileKind type);

// The collections as a value tree (null when the configuration names none), drafts in them or
// not; pages compiled on the way land in cache. Pages are compiled on jobs threads and listed,
// logged and failed in listing order. With keep_content false a page's content is not held in
// the tree (the member is there, as null), for a pass whose layouts cannot read it there.
// Failures go to log; the tree holds the pages that compiled.
[[nodiscard]] layout::ValuePtr gather_collections(std::string_view project, SiteConfig const& config, PageCache& cache,
                                                  Drafts drafts, PassLog& log, std::size_t jobs, bool keep_content,
                                                  PageTextSink const* sink = nullptr);

}  // namespace verdel
