// The build driver: gathers the site, checks where every page goes, writes the pages, copies the
// copy_files entries.
#include <string>
#include <unordered_map>
#include <vector>

#include "support/try.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/gather.h"
#include "verdel/output.h"
#include "verdel/path.h"

namespace verdel {

Result<void> check_page_places(std::vector<PagePlace> const& pages, std::string const& output)
{
    std::unordered_map<std::string, std::size_t> placed;
    placed.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        PagePlace const& page = pages[i];
        // A page named "..epelta" has the stem "." and "...epelta" the stem "..".
        auto place = relative_within(page.output_dir, output);
        if (!place)
            return at_stage(Stage::Place,
                            Result<void>{fail("Refusing to write the page \"" + display_path(page.source)
                                              + "\": its output directory \"" + display_path(page.output_dir)
                                              + "\" lies outside \"" + display_path(output) + "\". Rename the page.")});
        auto [found, added] = placed.try_emplace(std::move(*place), i);
        if (!added) {
            std::string index = join_path(join_path(output, found->first), "index.html");
            // Named in byte order, so the message does not depend on the order of the walk.
            std::string first = display_path(pages[found->second].source);
            std::string second = display_path(page.source);
            if (second < first)
                first.swap(second);
            return at_stage(Stage::Place,
                            Result<void>{fail("Refusing to write the pages \"" + first + "\" and \"" + second
                                                  + "\": both would be written as \"" + display_path(index)
                                                  + "\". Rename one of them.",
                                              ErrorCode::PageClash)});
        }
    }
    return {};
}

// A copy_files entry must end in a name of its own: "", ".", ".." and "/" would copy a tree that
// holds the output, or lies above the project, into it.
Result<void> check_copy_entries(SiteConfig const& config)
{
    if (config.copy_files)
        for (std::string const& entry : *config.copy_files)
            if (!file_name(entry)) {
                SiteError error = make_error(SourceKind::CopyError, "Invalid folder from");
                error.stage = Stage::Copy;
                error.code = ErrorCode::InvalidCopyEntry;
                error.subject = entry;
                return std::unexpected(std::move(error));
            }
    return {};
}

Result<void> check_site_places(std::vector<RenderedPage> const& pages, SiteConfig const& config,
                               std::string const& output)
{
    std::vector<PagePlace> places;
    places.reserve(pages.size());
    for (RenderedPage const& page : pages)
        places.push_back(PagePlace{page.output_dir, page.source});
    TRY_VOID(check_page_places(places, output));
    return check_copy_entries(config);
}

namespace {

// The rendered site stays until the process ends: freeing a value tree node by node costs more
// than the system takes to drop the whole heap at exit. It stays reachable, so leak checkers
// do not count it.
void keep_until_exit(std::vector<RenderedPage>&& pages)
{
    static auto* const kept = new std::vector<std::vector<RenderedPage>>;
    kept->push_back(std::move(pages));
}

}  // namespace

Result<void> build_project(std::string_view project)
{
    SiteConfig config = TRY(load_site_config(project));
    std::vector<RenderedPage> pages = TRY(gather_site(project));
    std::string const output = join_path(project, config.dist_dir);
    // Nothing is written until every page has a place of its own.
    TRY_VOID(check_site_places(pages, config, output));

    std::string index_path, scratch;
    for (RenderedPage const& page : pages) {
        TRY_VOID(at_stage(Stage::Place, wrap(SourceKind::IoError, create_directories(page.output_dir))));
        index_path.assign(page.output_dir);
        append_path(index_path, "index.html");
        TRY_VOID(at_stage(Stage::Place, wrap(SourceKind::IoError, write_file(index_path, page.html.bytes(scratch)))));
    }
    keep_until_exit(std::move(pages));

    if (config.copy_files) {
        for (std::string const& entry : *config.copy_files) {
            std::string from = join_path(project, entry);
            auto named = [&] { return project_relative(display_path(from), project); };
            if (!path_exists(from))
                return in_file(
                    named,
                    at_stage(Stage::Copy,
                             Result<void>{fail(unprocessed_path_message(from), ErrorCode::MissingCopySource, entry)}));
            TRY_VOID(in_file(named, at_stage(Stage::Copy, copy_entry(from, output))));
        }
    }
    return {};
}

}  // namespace verdel
