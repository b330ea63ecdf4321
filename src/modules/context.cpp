#include "verdel/context.h"

#include "layout/compile.h"
#include "layout/render.h"
#include "support/try.h"
#include "verdel/path.h"

namespace verdel {

namespace {

using layout::make_value;
using layout::null_value;
using layout::ValuePtr;

ValuePtr string_list(std::optional<std::vector<std::string>> const& list)
{
    if (!list)
        return null_value();
    layout::Array array;
    array.reserve(list->size());
    for (auto const& text : *list)
        array.push_back(make_value(text));
    return make_value(std::move(array));
}

ValuePtr string_map(rux::StringMap const& map)
{
    layout::Object object;
    object.reserve(map.size());
    for (auto const& [key, text] : map)
        object.emplace_hint(object.end(), key, make_value(text));
    return make_value(std::move(object));
}

ValuePtr optional_map(std::optional<rux::StringMap> const& map) { return map ? string_map(*map) : null_value(); }

}  // namespace

ValuePtr site_value(SiteConfig const& config, ValuePtr collections)
{
    layout::Object config_object;
    config_object.emplace("copy_files", string_list(config.copy_files));
    config_object.emplace("dist_dir", make_value(config.dist_dir));
    config_object.emplace("iter_content", string_list(config.iter_content));
    config_object.emplace("user_config", optional_map(config.user_config));

    layout::Object object;
    object.emplace("config", make_value(std::move(config_object)));
    object.emplace("iter_content", std::move(collections));
    return make_value(std::move(object));
}

ValuePtr site_value(SiteContext const& site)
{
    ValuePtr collections = null_value();
    if (site.iter_content) {
        layout::Object object;
        for (auto const& [entry, pages] : *site.iter_content) {
            layout::Array array;
            array.reserve(pages.size());
            for (Page const& page : pages)
                array.push_back(page_value(page));
            object.emplace_hint(object.end(), entry, make_value(std::move(array)));
        }
        collections = make_value(std::move(object));
    }
    return site_value(site.config, std::move(collections));
}

ValuePtr page_value(Page&& page)
{
    // Sized up front: a collection's pages live for the whole pass.
    layout::Object meta;
    meta.reserve(4);
    meta.emplace("description", make_value(std::move(page.data.description)));
    meta.emplace("layout", make_value(std::move(page.data.layout)));
    meta.emplace("title", make_value(std::move(page.data.title)));
    meta.emplace("user_config", optional_map(page.data.user_config));

    layout::Object object;
    object.reserve(3);
    object.emplace("content", page.content ? make_value(std::move(*page.content)) : null_value());
    object.emplace("data", make_value(std::move(meta)));
    object.emplace("url", make_value(std::move(page.url)));
    return make_value(std::move(object));
}

ValuePtr page_value(Page const& page) { return page_value(Page{page}); }

ValuePtr data_value(std::optional<DataMap> const& data)
{
    if (!data)
        return null_value();
    layout::Object object;
    for (auto const& [stem, file] : *data) {
        layout::Array items;
        items.reserve(file.items.size());
        for (auto const& item : file.items)
            items.push_back(string_map(item));
        layout::Object file_object;
        file_object.emplace("items", make_value(std::move(items)));
        object.emplace_hint(object.end(), stem, make_value(std::move(file_object)));
    }
    return make_value(std::move(object));
}

ValuePtr context_value(ValuePtr site, ValuePtr page, ValuePtr data)
{
    layout::Object object;
    object.emplace("data", std::move(data));
    object.emplace("page", std::move(page));
    object.emplace("site", std::move(site));
    return make_value(std::move(object));
}

ValuePtr context_value(TemplateContext const& context)
{
    return context_value(site_value(context.site), page_value(context.page), data_value(context.data));
}

std::string layout_path(std::string_view project, std::string_view layout)
{
    std::string file_name{layout};
    file_name += ".layout";
    return join_path(join_path(project, "layouts"), file_name);
}

Result<void> render_page_into(std::string const& name, std::string_view text, ValuePtr const& context, std::string& out)
{
    layout::Registry registry;
    registry.add_formatter("unescaped", layout::print_unescaped);
    registry.set_default_formatter(layout::print_unescaped);
    registry.add_template(name, TRY(wrap(SourceKind::TemplateError, layout::compile(text))));
    return wrap(SourceKind::TemplateError, registry.render(name, context, out));
}

Result<std::string_view> HeldPage::bytes(std::string& scratch) const
{
    scratch.clear();
    ValuePtr const context = context_value(m_shared->site, m_page, m_shared->data);
    TRY_VOID(wrap(SourceKind::TemplateError, m_layout->registry.render(m_layout->name, context, scratch)));
    return std::string_view{scratch};
}

PageRenderer::PageRenderer(ValuePtr site, ValuePtr data)
    : m_shared(std::make_shared<SharedTrees const>(SharedTrees{std::move(site), std::move(data)}))
{
}

Result<HeldPage> PageRenderer::render(std::string const& name, std::string_view text, ValuePtr page)
{
    auto found = m_layouts.find(name);
    if (found == m_layouts.end() || found->second->text != text) {
        layout::Template compiled = TRY(wrap(SourceKind::TemplateError, layout::compile(text)));
        auto fresh = std::make_shared<CompiledLayout>(CompiledLayout{name, std::string{text}, {}});
        fresh->registry.add_formatter("unescaped", layout::print_unescaped);
        fresh->registry.set_default_formatter(layout::print_unescaped);
        fresh->registry.add_template(name, std::move(compiled));
        found = m_layouts.insert_or_assign(name, std::move(fresh)).first;
    }
    m_scratch.clear();
    ValuePtr const context = context_value(m_shared->site, page, m_shared->data);
    TRY_VOID(wrap(SourceKind::TemplateError, found->second->registry.render(name, context, m_scratch)));
    // Room kept for one huge page (a listing of the whole site) would be wasted on the rest.
    if (m_scratch.capacity() > (std::size_t{1} << 20))
        std::string().swap(m_scratch);
    HeldPage held;
    held.m_layout = found->second;
    held.m_shared = m_shared;
    held.m_page = std::move(page);
    return held;
}

Result<std::string> render_page(std::string const& name, std::string_view text, ValuePtr const& context)
{
    std::string out;
    TRY_VOID(render_page_into(name, text, context, out));
    return out;
}

}  // namespace verdel
