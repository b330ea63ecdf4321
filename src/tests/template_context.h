// Template contexts built whole from records, and a one-off render, for the tests: the pass
// builds the same trees part by part (verdel/context.h) and renders with one PageRenderer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/try.h"
#include "verdel/context.h"
#include "verdel/render.h"

namespace verdel {

using Collections = std::map<std::string, std::vector<Page>, std::less<>>;

struct SiteContext {
    SiteConfig config;
    std::optional<Collections> iter_content;
};

struct TemplateContext {
    SiteContext site;
    Page page;
    std::optional<DataMap> data;
};

inline layout::ValuePtr site_value(SiteContext const& site)
{
    layout::ValuePtr collections = layout::null_value();
    if (site.iter_content) {
        layout::Object object;
        for (auto const& [entry, pages] : *site.iter_content) {
            layout::Array array;
            array.reserve(pages.size());
            for (Page const& page : pages)
                array.push_back(page_value(Page{page}));
            object.emplace_hint(object.end(), entry, layout::make_value(std::move(array)));
        }
        collections = layout::make_value(std::move(object));
    }
    return site_value(site.config, std::move(collections), nullptr);
}

inline layout::ValuePtr context_value(TemplateContext const& context)
{
    return context_value(site_value(context.site), page_value(Page{context.page}), data_value(context.data));
}

// Renders the layout text registered as name once, with a renderer of its own; failures are
// "Templating error: ". Calls to names other than name go to source, if one is given.
inline Result<std::string> render_page(std::string const& name, std::string_view text, layout::ValuePtr const& context,
                                       layout::TemplateSource source = {})
{
    PageRenderer renderer(std::move(source));
    HeldPage held = TRY(renderer.render(name, text, context));
    std::string scratch;
    return std::string{held.bytes(scratch)};
}

}  // namespace verdel
