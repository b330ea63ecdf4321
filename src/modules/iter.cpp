// The iter_content collections: the pages found directly in each named directory.
#include "support/try.h"
#include "verdel/collections.h"
#include "verdel/fs.h"
#include "verdel/page.h"
#include "verdel/pass_log.h"
#include "verdel/path.h"

namespace verdel {

Result<bool> is_collection_page(std::string const& path, FileKind type)
{
    // Every entry needs an extension, even those that could never be pages.
    auto ext = extension(path);
    if (!ext)
        return fail("Could not get \"OsName\" for path \"" + display_path(path) + "\"!", ErrorCode::NotAPage);
    if (!is_valid_utf8(*ext))
        return fail("Could not get extension for path \"" + display_path(path) + "\"!", ErrorCode::NotAPage);
    return *ext == "epelta" && entry_is_file(path, type);
}

namespace {

// The pages of one directory; none when the pass stops.
std::optional<layout::ValuePtr> collection_pages(std::string const& directory, std::string_view dist_dir,
                                                 std::string_view project, PageCache& cache, Drafts drafts,
                                                 PassLog& log)
{
    auto entries = list_directory(directory);
    if (!entries) {
        log.record(in_file([&] { return project_relative(display_path(directory), project); },
                           at_stage(Stage::Read, Result<void>{fail(SourceKind::IoError, entries.error())}))
                       .error());
        return std::nullopt;
    }
    layout::Array pages;
    for (DirEntry const& entry : *entries) {
        std::string path = join_path(directory, entry.name);
        auto is_page = in_file([&] { return project_relative(display_path(path), project); },
                               at_stage(Stage::Read, is_collection_page(path, entry.type)));
        if (!is_page) {
            if (!log.record(std::move(is_page).error()))
                return std::nullopt;
            continue;
        }
        if (!*is_page)
            continue;
        std::string shown = display_path(path);
        log.read([&] { return project_relative(shown, project); });
        auto page = gather_page(dist_dir, shown, project);
        if (!page) {
            if (!log.record(std::move(page).error()))
                return std::nullopt;
            continue;
        }
        if (!page->draft || drafts == Drafts::Include)
            pages.push_back(page->value);
        cache.insert_or_assign(std::move(shown), std::move(*page));
    }
    return layout::make_value(std::move(pages));
}

}  // namespace

layout::ValuePtr gather_collections(std::string_view project, SiteConfig const& config, PageCache& cache, Drafts drafts,
                                    PassLog& log)
{
    if (!config.iter_content)
        return layout::null_value();
    layout::Object collections;
    for (std::string const& entry : *config.iter_content) {
        std::string directory = join_path(project, entry);
        if (!is_directory(directory))
            continue;
        auto pages = collection_pages(directory, config.dist_dir, project, cache, drafts, log);
        if (log.stopped())
            break;
        // An entry named twice is listed twice; the later list wins.
        if (pages)
            collections.insert_or_assign(entry, std::move(*pages));
    }
    return layout::make_value(std::move(collections));
}

}  // namespace verdel
