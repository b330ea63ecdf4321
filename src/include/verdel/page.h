// One content page: its front matter, its body as HTML, its URL and where it is written, and the
// record the pass keeps of it.
#pragma once

#include <functional>
#include <memory>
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

// Takes a page's text as it is read (its path, its text), for a tool that looks at the text too.
using PageTextSink = std::function<void(std::string const&, std::string_view)>;

// Compiles the content file at path, which lies inside project; dist_dir is the configuration's.
// A sink is handed the text once it is read, before it is compiled.
[[nodiscard]] Result<CompiledPage> compile_page(std::string_view dist_dir, std::string const& path,
                                                std::string_view project, PageTextSink const* sink = nullptr);

// Whether a pass takes the pages marked as drafts: build and test leave them out entirely (not
// rendered, in no collection, not in site.pages); the author's tools show them.
enum class Drafts { Leave, Include };

// A compiled page as the pass and the value trees keep it: fixed fields in one block and every
// string in one arena of text beside it. Layouts read it as the object
//   { content, data: { description, layout, title, user_config }, url }
// (found and listed as an object of those members would be); where it is written and whether it
// is a draft are the pass's alone. Never copied or moved: its members point into it.
class PageRecord {
public:
    // The record of page, written below output_dir (empty for a page that is only rendered).
    [[nodiscard]] static std::shared_ptr<PageRecord const> make(Page&& page, std::string_view output_dir = {});
    // The same page without its content: the member stays, as null, so a failed lookup lists the
    // same members.
    [[nodiscard]] std::shared_ptr<PageRecord const> without_content() const;

    [[nodiscard]] std::string_view layout() const { return m_layout; }
    [[nodiscard]] std::string_view output_dir() const { return m_output_dir; }
    [[nodiscard]] std::string_view permalink() const { return m_permalink; }  // empty without one
    [[nodiscard]] bool draft() const { return m_draft; }
    [[nodiscard]] std::size_t content_bytes() const { return m_content ? m_content->size() : 0; }

    // The page's value tree, which keeps the record alive.
    friend layout::ValuePtr value_of(std::shared_ptr<PageRecord const> const& record)
    {
        return {record, &record->m_node};
    }

    struct Fields;
    explicit PageRecord(Fields const& fields);  // for make_shared; use make
    PageRecord(PageRecord const&) = delete;
    PageRecord& operator=(PageRecord const&) = delete;

private:
    layout::Value m_node;
    layout::Value m_members[3];  // content, data, url
    layout::Value m_data[4];  // description, layout, title, user_config
    std::unique_ptr<char[]> m_text;  // every string of the record
    std::optional<std::string_view> m_content;
    std::string_view m_layout;
    std::string_view m_output_dir;
    std::string_view m_permalink;
    bool m_draft = false;
};

using PagePtr = std::shared_ptr<PageRecord const>;

// Compiles a page into its record; failures name the page.
[[nodiscard]] Result<PagePtr> gather_page(std::string_view dist_dir, std::string const& path, std::string_view project,
                                          PageTextSink const* sink = nullptr);

}  // namespace verdel
