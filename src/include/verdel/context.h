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

// A layout text and its compiled form, shared by the pages that use it.
struct CompiledLayout {
    std::string name;
    std::string text;
    layout::Registry registry;
};

// The site and data trees that every page of a pass shares.
struct SharedTrees {
    layout::ValuePtr site;
    layout::ValuePtr data;
};

// A page that rendered without failure, held until the whole site has: its compiled layout and
// its page tree. The trees are immutable, so rendering again gives the same bytes; holding these
// instead of the bytes keeps the site's text in memory once.
class HeldPage {
public:
    // The page's bytes, rendered into scratch.
    [[nodiscard]] Result<std::string_view> bytes(std::string& scratch) const;

private:
    friend class PageRenderer;
    std::shared_ptr<CompiledLayout const> m_layout;
    std::shared_ptr<SharedTrees const> m_shared;
    layout::ValuePtr m_page;
};

// Renders the pages of a pass. A layout is compiled once per distinct text: a page whose layout
// file holds the text compiled last under its name reuses the compiled form.
class PageRenderer {
public:
    PageRenderer(layout::ValuePtr site, layout::ValuePtr data);

    // Renders the page once, so that any failure shows now and in page order; failures are
    // "Templating error: ", as render_page's.
    [[nodiscard]] Result<HeldPage> render(std::string const& name, std::string_view text, layout::ValuePtr page);

private:
    std::shared_ptr<SharedTrees const> m_shared;
    std::map<std::string, std::shared_ptr<CompiledLayout const>, std::less<>> m_layouts;
    std::string m_scratch;
};

}  // namespace verdel

template <>
struct rux::Record<verdel::DataFile> {
    static constexpr auto fields = std::tuple{rux::field("items", &verdel::DataFile::items)};
};
