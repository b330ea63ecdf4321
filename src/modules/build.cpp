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
#include "verdel/page.h"
#include "verdel/path.h"

namespace verdel {

namespace {

// Where a page's file lies below output, dots resolved: its directory and its file.
struct FilePlace {
    std::string directory;
    std::string_view file_name;
    [[nodiscard]] std::string path() const { return join_path(directory, file_name); }
};

std::string page_clash(PagePlace const& one, PagePlace const& other, std::string const& file)
{
    // Named in byte order, so the message does not depend on the order of the walk.
    std::string first = display_path(one.source);
    std::string second = display_path(other.source);
    if (second < first)
        first.swap(second);
    return "Refusing to write the pages \"" + first + "\" and \"" + second + "\": both would be written as \""
        + display_path(file) + "\". Rename one of them.";
}

// A page with a permalink may name a file that another page needs as a directory; ordinary
// pages are all index.html files, so this is looked for only when some page has a permalink.
Result<void> check_files_and_directories(std::vector<PagePlace> const& pages, std::vector<FilePlace> const& places,
                                         std::string const& output)
{
    std::unordered_map<std::string, std::size_t> directories;  // each directory a file lies in
    for (std::size_t i = 0; i < places.size(); ++i) {
        std::string directory = places[i].directory;
        while (!directory.empty()) {
            directories.try_emplace(directory, i);
            std::size_t const slash = directory.rfind('/');
            directory.resize(slash == std::string::npos ? 0 : slash);
        }
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto const found = directories.find(places[i].path());
        if (found == directories.end())
            continue;
        PagePlace const& inside = pages[found->second];
        if (pages[i].permalink.empty() && inside.permalink.empty())
            continue;  // two ordinary pages fail when written, as they always have
        std::string const file = join_path(output, found->first);
        std::string const inner =
            join_path(join_path(output, places[found->second].directory), places[found->second].file_name);
        return at_stage(
            Stage::Place,
            Result<void>{fail("Refusing to write the page \"" + display_path(pages[i].source) + "\" as the file \""
                                  + display_path(file) + "\": the page \"" + display_path(inside.source)
                                  + "\" is written inside it, as \"" + display_path(inner) + "\". Change one of them.",
                              ErrorCode::PageClash)});
    }
    return {};
}

}  // namespace

Result<void> check_page_places(std::vector<PagePlace> const& pages, std::string const& output)
{
    std::unordered_map<std::string, std::size_t> placed;
    placed.reserve(pages.size());
    std::vector<FilePlace> places;
    places.reserve(pages.size());
    bool permalinks = false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        PagePlace const& page = pages[i];
        // A page named "..epelta" has the stem "." and "...epelta" the stem "..".
        auto place = relative_within(page.output_dir, output);
        if (!place)
            return at_stage(Stage::Place,
                            Result<void>{fail("Refusing to write the page \"" + display_path(page.source)
                                              + "\": its output directory \"" + display_path(page.output_dir)
                                              + "\" lies outside \"" + display_path(output) + "\". Rename the page.")});
        permalinks = permalinks || !page.permalink.empty();
        places.push_back(FilePlace{std::move(*place), output_file_name(page.permalink)});
        auto [found, added] = placed.try_emplace(places.back().path(), i);
        if (!added) {
            FilePlace const& first = places[found->second];
            std::string file = join_path(join_path(output, first.directory), first.file_name);
            return at_stage(Stage::Place,
                            Result<void>{fail(page_clash(pages[found->second], page, file), ErrorCode::PageClash)});
        }
    }
    if (permalinks)
        return check_files_and_directories(pages, places, output);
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

namespace {

// A page with a permalink may name a file the build reads (when dist_dir encloses the sources)
// or one that copy_files writes; both are refused before anything is written.
Result<void> check_permalink_files(std::vector<RenderedPage> const& pages, SiteConfig const& config,
                                   std::string_view project)
{
    auto refuse = [](RenderedPage const& page, std::string const& file, std::string const& reason) {
        return at_stage(Stage::Place,
                        Result<void>{fail("Refusing to write the page \"" + display_path(page.source) + "\" as \""
                                              + display_path(file) + "\": " + reason,
                                          ErrorCode::PageClash)});
    };
    for (RenderedPage const& page : pages) {
        if (page.permalink.empty())
            continue;
        std::string const file = join_path(page.output_dir, output_file_name(page.permalink));
        bool reads = lies_within(file, join_path(project, "layouts")) || lies_within(file, join_path(project, "data"))
            || lies_within(file, join_path(project, "config.rux"))
            || (file.ends_with(".epelta") && lies_within(file, project));
        if (config.copy_files)
            for (std::string const& entry : *config.copy_files)
                reads = reads || lies_within(file, join_path(project, entry));
        if (reads)
            return refuse(page, file, "the build reads that file. Change the permalink.");
        if (!config.copy_files)
            continue;
        // What copy_files writes below the output, played against the page's file: a copied
        // file or directory there, or a copied file where the page needs a directory.
        auto const place = relative_within(page.output_dir, join_path(project, config.dist_dir));
        if (!place)
            continue;
        std::vector<std::string_view> names = path_components(*place);
        names.push_back(output_file_name(page.permalink));
        for (std::string const& entry : *config.copy_files) {
            auto const name = file_name(entry);
            if (!name || *name != names.front())
                continue;
            std::string source = join_path(project, entry);
            std::string written = join_path(join_path(project, config.dist_dir), names.front());
            for (std::size_t i = 1; i <= names.size(); ++i) {
                bool const last = i == names.size();
                if (last ? path_exists(source) : (path_exists(source) && !is_directory(source)))
                    return refuse(page, file,
                                  "copy_files entry \"" + display_path(entry) + "\" writes \"" + display_path(written)
                                      + "\" too. Change the permalink or the entry.");
                if (last)
                    break;
                append_path(source, names[i]);
                append_path(written, names[i]);
            }
        }
    }
    return {};
}

}  // namespace

Result<void> check_site_places(std::vector<RenderedPage> const& pages, SiteConfig const& config,
                               std::string_view project)
{
    std::string const output = join_path(project, config.dist_dir);
    std::vector<PagePlace> places;
    places.reserve(pages.size());
    for (RenderedPage const& page : pages)
        places.push_back(PagePlace{page.output_dir, page.source, page.permalink});
    TRY_VOID(check_page_places(places, output));
    TRY_VOID(check_permalink_files(pages, config, project));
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
    TRY_VOID(check_site_places(pages, config, project));

    std::string index_path, scratch;
    for (RenderedPage const& page : pages) {
        TRY_VOID(at_stage(Stage::Place, wrap(SourceKind::IoError, create_directories(page.output_dir))));
        index_path.assign(page.output_dir);
        append_path(index_path, output_file_name(page.permalink));
        TRY_VOID(at_stage(Stage::Place, wrap(SourceKind::IoError, write_file(index_path, page.html.bytes(scratch)))));
    }
    keep_until_exit(std::move(pages));

    if (config.copy_files) {
        for (std::size_t i = 0; i < config.copy_files->size(); ++i) {
            std::string const& entry = (*config.copy_files)[i];
            std::string from = join_path(project, entry);
            auto named = [&] { return project_relative(display_path(from), project); };
            if (!path_exists(from))
                return std::unexpected(missing_copy_source(project, from, entry, i));
            TRY_VOID(in_file(named, at_stage(Stage::Copy, copy_entry(from, output))));
        }
    }
    return {};
}

}  // namespace verdel
