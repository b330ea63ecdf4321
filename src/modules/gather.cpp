#include "verdel/gather.h"

#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"
#include "verdel/render.h"

namespace verdel {

Result<std::deque<std::string>> find_content_pages(std::string_view project)
{
    std::deque<std::string> pages;
    TRY_VOID(wrap(SourceKind::WalkError, walk_tree(std::string{project}, {}, [&](WalkEntry const& entry) {
                      auto ext = extension(entry.path);
                      if (ext && *ext == "epelta") {
                          std::string path{entry.path};
                          if (entry_is_file(path, entry.type))
                              pages.push_back(display_path(path));
                      }
                      return WalkStep::Next;
                  })));
    return pages;
}

Result<std::vector<RenderedPage>> gather_site(std::string_view project, std::atomic<bool> const* cancel, Drafts drafts)
{
    SiteConfig config = TRY(load_site_config(project));
    PageCache compiled;
    layout::ValuePtr collections = TRY(gather_collections(project, config, compiled, drafts));
    std::deque<std::string> content = TRY(find_content_pages(project));
    std::optional<DataMap> data = TRY(gather_data(project));

    // Every page is compiled first, for site.pages. A page that fails to compile is reported
    // once the pages before it have rendered, so the first failure is the one it was when each
    // page was compiled just before its render.
    std::deque<std::pair<std::string, GatheredPage>> pages;
    layout::Array published;
    published.reserve(content.size());
    std::optional<SiteError> failed;
    while (!content.empty()) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return fail("The pass was cancelled", ErrorCode::Cancelled);
        // Each path is dropped once its page is done; the pass holds only what it returns.
        std::string path = std::move(content.front());
        content.pop_front();
        // A collection page compiles to the same result again, so the earlier one is used.
        GatheredPage page;
        if (auto found = compiled.find(path); found != compiled.end()) {
            page = std::move(found->second);
            compiled.erase(found);
        } else if (auto gathered = gather_page(config.dist_dir, path, project)) {
            page = std::move(*gathered);
        } else {
            failed = std::move(gathered).error();
            break;
        }
        if (page.draft && drafts == Drafts::Leave)
            continue;
        published.push_back(page.value);
        pages.emplace_back(std::move(path), std::move(page));
    }
    std::deque<std::string>().swap(content);
    PageCache().swap(compiled);

    // Every page of the pass sees the same site and data, so their value trees are built once.
    layout::ValuePtr site = site_value(config, std::move(collections), layout::make_value(std::move(published)));
    layout::ValuePtr data_tree = data_value(data);
    data.reset();

    std::vector<RenderedPage> rendered;
    rendered.reserve(pages.size());
    // Layouts that a layout calls by name come from the project's layouts directory.
    PageRenderer renderer(layout_source(project), cancel);
    while (!pages.empty()) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return fail("The pass was cancelled", ErrorCode::Cancelled);
        auto [path, page] = std::move(pages.front());
        pages.pop_front();
        // The layout file is read for every page; only its compiled form is reused.
        layout::ValuePtr context = context_value(site, std::move(page.value), data_tree);
        HeldPage held = TRY(renderer.render_layout_of(project, page.layout, path, std::move(context)));
        rendered.push_back(RenderedPage{std::move(held), std::move(page.output_dir), std::move(path),
                                        std::move(page.permalink), page.draft});
    }
    if (failed)
        return std::unexpected(std::move(*failed));
    return rendered;
}

}  // namespace verdel
