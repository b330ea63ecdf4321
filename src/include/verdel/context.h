// The template context of a page and its value tree. The site and data parts are the same for every
// page of a pass, so they are converted once and shared; only the page part is built per page.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

// Texts that the pages of a pass share, each kept once: the runs of layout text between the
// values a page prints, which are mostly the same on every page of a layout.
struct TextPool {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts;

    std::string const* intern(std::string_view text);
};

// A rendered page held until the whole site is rendered, as the texts it is made of in order:
// strings of the value tree it printed and runs of text from the pool. It keeps both alive, so the
// site's content is in memory once and a layout's fixed text once per pass.
class HeldPage {
public:
    [[nodiscard]] std::size_t size() const;
    // The page's bytes, assembled in scratch.
    [[nodiscard]] Result<std::string_view> bytes(std::string& scratch) const;

private:
    friend class PageRenderer;
    std::vector<std::string const*> m_parts;
    layout::ValuePtr m_tree;
    std::shared_ptr<TextPool const> m_pool;
};

// Renders the pages of a pass. A layout is compiled once per distinct text: a page whose layout
// file holds the text compiled last under its name reuses the compiled form.
class PageRenderer {
public:
    PageRenderer();
    PageRenderer(PageRenderer const&) = delete;  // the formatters point back at this object
    PageRenderer& operator=(PageRenderer const&) = delete;

    // Failures are "Templating error: ", as render_page's.
    [[nodiscard]] Result<HeldPage> render(std::string const& name, std::string_view text, layout::ValuePtr context);

private:
    struct Compiled {
        std::string text;
        layout::Registry registry;
    };
    struct Piece {
        std::size_t at;  // where in the rendered text the string was printed
        std::string const* text;
    };
    [[nodiscard]] layout::Result<void> print(layout::Value const& value, std::string& out);

    std::map<std::string, std::unique_ptr<Compiled>, std::less<>> m_layouts;
    std::shared_ptr<TextPool> m_pool;
    std::string m_scratch;
    std::vector<Piece> m_pieces;
};

}  // namespace verdel

template <>
struct rux::Record<verdel::DataFile> {
    static constexpr auto fields = std::tuple{rux::field("items", &verdel::DataFile::items)};
};
