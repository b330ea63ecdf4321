// The template context of a page and its value tree. The site and data parts are the same for every
// page of a pass, so they are converted once and shared; only the page part is built per page.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/render.h"
#include "layout/value.h"
#include "rux/deserialize.h"
#include "verdel/config.h"
#include "verdel/page.h"
#include "verdel/site_error.h"

namespace verdel {

struct DataFile {
    std::vector<rux::StringMap> items;
};

using Collections = std::map<std::string, std::vector<Page>, std::less<>>;
using DataMap = std::map<std::string, DataFile, std::less<>>;

struct SiteContext {
    SiteConfig config;
    std::optional<Collections> iter_content;
};

struct TemplateContext {
    SiteContext site;
    Page page;
    std::optional<DataMap> data;
};

// Value trees of the parts of a context.
layout::ValuePtr site_value(SiteContext const& site);
// The site tree from the configuration and an already converted collections object (or null).
layout::ValuePtr site_value(SiteConfig const& config, layout::ValuePtr collections);
layout::ValuePtr page_value(Page const& page);
layout::ValuePtr page_value(Page&& page);
layout::ValuePtr data_value(std::optional<DataMap> const& data);

// The root object of a page's context, sharing the given site and data subtrees.
layout::ValuePtr context_value(layout::ValuePtr site, layout::ValuePtr page, layout::ValuePtr data);
layout::ValuePtr context_value(TemplateContext const& context);

// The layout file of a page whose front matter names layout.
std::string layout_path(std::string_view project, std::string_view layout);

// Renders the layout text registered as name with a fresh engine; failures are "Templating error: ".
[[nodiscard]] Result<std::string> render_page(std::string const& name, std::string_view text, layout::ValuePtr const& context);
// The same, appending to out; on failure out is left as it was.
[[nodiscard]] Result<void> render_page_into(std::string const& name, std::string_view text, layout::ValuePtr const& context,
                                            std::string& out);

// A rendered page held until the whole site is rendered. The long strings of the value tree it
// prints (page content, descriptions) are referred to rather than copied, and the tree is kept alive
// with it; the rest (layout text, short values) is its own.
class HeldPage {
public:
    [[nodiscard]] std::size_t size() const;
    // The page's bytes: its own text when it refers to nothing, else assembled in scratch.
    [[nodiscard]] std::string_view bytes(std::string& scratch) const;

private:
    friend class PageRenderer;
    struct Piece {
        std::size_t at;  // goes before this offset of the own text
        std::string const* text;
    };
    std::string m_own;
    std::vector<Piece> m_pieces;
    layout::ValuePtr m_tree;
};

// Renders the pages of a pass. A layout is compiled once per distinct text: a page whose layout
// file holds the text compiled last under its name reuses the compiled form.
class PageRenderer {
public:
    PageRenderer() = default;
    PageRenderer(PageRenderer const&) = delete;  // the formatters point back at this object
    PageRenderer& operator=(PageRenderer const&) = delete;

    // Failures are "Templating error: ", as render_page's.
    [[nodiscard]] Result<HeldPage> render(std::string const& name, std::string_view text, layout::ValuePtr context);

private:
    struct Compiled {
        std::string text;
        layout::Registry registry;
    };
    [[nodiscard]] layout::Result<void> print(layout::Value const& value, std::string& out);

    std::map<std::string, std::unique_ptr<Compiled>, std::less<>> m_layouts;
    std::string m_scratch;
    std::vector<HeldPage::Piece> m_pieces;
};

}  // namespace verdel

template <>
struct rux::Record<verdel::DataFile> {
    static constexpr auto fields = std::tuple{rux::field("items", &verdel::DataFile::items)};
};
