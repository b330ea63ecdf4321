// The iter_content collections: the pages found directly in each named directory.
#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/gather.h"
#include "verdel/path.h"
#include "verdel/page.h"

namespace verdel {

namespace {

Result<std::vector<Page>> collection_pages(std::string const& directory, std::string_view dist_dir, std::string_view project)
{
    auto entries = list_directory(directory);
    if (!entries)
        return fail(SourceKind::IoError, os_error_text(entries.error()));
    std::vector<Page> pages;
    for (DirEntry const& entry : *entries) {
        std::string path = join_path(directory, entry.name);
        // Every entry needs an extension, even those that could never be pages.
        auto ext = extension(path);
        if (!ext)
            return fail("Could not get \"OsName\" for path \"" + display_path(path) + "\"!");
        if (!is_valid_utf8(*ext))
            return fail("Could not get extension for path \"" + display_path(path) + "\"!");
        if (*ext != "epelta" || !entry_is_file(path, entry.type))
            continue;
        CompiledPage compiled = TRY(compile_page(dist_dir, display_path(path), project));
        pages.push_back(std::move(compiled.page));
    }
    return pages;
}

}  // namespace

Result<std::optional<Collections>> gather_collections(std::string_view project, SiteConfig const& config)
{
    if (!config.iter_content)
        return std::optional<Collections>{};
    Collections collections;
    for (std::string const& entry : *config.iter_content) {
        std::string directory = join_path(project, entry);
        if (!is_directory(directory))
            continue;
        // An entry named twice is listed twice; the later list wins.
        collections.insert_or_assign(entry, TRY(collection_pages(directory, config.dist_dir, project)));
    }
    return std::optional<Collections>{std::move(collections)};
}

}  // namespace verdel
