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

std::string const* TextPool::intern(std::string_view text)
{
    auto found = texts.find(text);
    if (found == texts.end())
        found = texts.emplace(text).first;
    return &*found;
}

std::size_t HeldPage::size() const
{
    std::size_t total = 0;
    for (std::string const* part : m_parts)
        total += part->size();
    return total;
}

Result<std::string_view> HeldPage::bytes(std::string& scratch) const
{
    scratch.clear();
    scratch.reserve(size());
    for (std::string const* part : m_parts)
        scratch += *part;
    return std::string_view{scratch};
}

namespace {

// Strings at least this long are held by reference; a shorter one costs less as part of the text
// around it.
constexpr std::size_t piece_threshold = 16;

}  // namespace

PageRenderer::PageRenderer() : m_pool(std::make_shared<TextPool>()) {}

layout::Result<void> PageRenderer::print(layout::Value const& value, std::string& out)
{
    // A printed string is a node of the page's tree, which the held page keeps alive.
    auto const* text = std::get_if<std::string>(&value.node);
    if (text == nullptr || text->size() < piece_threshold)
        return layout::print_unescaped(value, out);
    m_pieces.push_back(Piece{out.size(), text});
    return {};
}

Result<HeldPage> PageRenderer::render(std::string const& name, std::string_view text, ValuePtr context)
{
    auto found = m_layouts.find(name);
    if (found == m_layouts.end() || found->second->text != text) {
        layout::Template compiled = TRY(wrap(SourceKind::TemplateError, layout::compile(text)));
        auto fresh = std::make_unique<Compiled>(Compiled{std::string{text}, {}});
        auto printer = [this](layout::Value const& value, std::string& out) { return print(value, out); };
        fresh->registry.add_formatter("unescaped", printer);
        fresh->registry.set_default_formatter(printer);
        fresh->registry.add_template(name, std::move(compiled));
        found = m_layouts.insert_or_assign(name, std::move(fresh)).first;
    }
    m_scratch.clear();
    m_pieces.clear();
    TRY_VOID(wrap(SourceKind::TemplateError, found->second->registry.render(name, context, m_scratch)));

    HeldPage page;
    page.m_parts.reserve(2 * m_pieces.size() + 1);
    std::string_view const rendered = m_scratch;
    std::size_t done = 0;
    for (Piece const& piece : m_pieces) {
        if (piece.at > done)
            page.m_parts.push_back(m_pool->intern(rendered.substr(done, piece.at - done)));
        page.m_parts.push_back(piece.text);
        done = piece.at;
    }
    if (done < rendered.size())
        page.m_parts.push_back(m_pool->intern(rendered.substr(done)));
    if (!m_pieces.empty())
        page.m_tree = std::move(context);
    page.m_pool = m_pool;
    // Room kept for one huge page (a listing of the whole site) would be wasted on the rest.
    if (m_scratch.capacity() > (std::size_t{1} << 20))
        std::string().swap(m_scratch);
    return page;
}

Result<std::string> render_page(std::string const& name, std::string_view text, ValuePtr const& context)
{
    std::string out;
    TRY_VOID(render_page_into(name, text, context, out));
    return out;
}

}  // namespace verdel
