#include "verdel/gather.h"

#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

Result<std::vector<std::string>> find_content_pages(std::string_view project)
{
    std::vector<std::string> pages;
    TRY_VOID(walk_tree(std::string{project}, [&](WalkEntry const& entry) -> Result<void> {
        auto ext = extension(entry.path);
        if (ext && *ext == "epelta") {
            std::string path{entry.path};
            if (entry_is_file(path, entry.type))
                pages.push_back(display_path(path));
        }
        return {};
    }));
    return pages;
}

Result<std::vector<RenderedPage>> gather_site(std::string_view project)
{
    SiteConfig config = TRY(load_site_config(project));
    std::optional<Collections> collections = TRY(gather_collections(project, config));
    std::vector<std::string> content = TRY(find_content_pages(project));
    std::optional<DataMap> data = TRY(gather_data(project));

    // Every page of the pass sees the same site and data, so their value trees are built once.
    std::string dist_dir = config.dist_dir;
    layout::ValuePtr site = site_value(SiteContext{std::move(config), std::move(collections)});
    layout::ValuePtr data_tree = data_value(data);

    std::vector<RenderedPage> rendered;
    rendered.reserve(content.size());
    for (std::string const& path : content) {
        CompiledPage compiled = TRY(compile_page(dist_dir, path, project));
        std::string layout_name = compiled.page.data.layout;
        layout::ValuePtr context = context_value(site, page_value(compiled.page), data_tree);
        std::string text = TRY(read_file(layout_path(project, layout_name)));
        std::string html = TRY(render_page(layout_name, text, context));
        rendered.push_back(RenderedPage{std::move(html), std::move(compiled.output_dir)});
    }
    return rendered;
}

}  // namespace verdel
