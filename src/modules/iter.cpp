// The iter_content collections: the pages found directly in each named directory.
#include <algorithm>
#include <unordered_map>

#include "support/try.h"
#include "verdel/collections.h"
#include "verdel/fs.h"
#include "verdel/jobs.h"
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

// An entry of a collection directory, classified before any page is compiled.
struct Listed {
    std::string path;  // as shown
    std::optional<SiteError> failure;  // not a usable entry
};

// The pages of one directory; none when the pass stops. With names, the files it lists.
std::optional<layout::ValuePtr> collection_pages(std::string const& directory, std::string_view dist_dir,
                                                 std::string_view project, PageCache& cache, Drafts drafts,
                                                 PassLog& log, std::size_t jobs, bool keep_content,
                                                 PageTextSink const* sink, std::vector<std::string>* names)
{
    auto entries = list_directory(directory);
    if (!entries) {
        log.record(in_file([&] { return project_relative(display_path(directory), project); },
                           at_stage(Stage::Read, Result<void>{fail(SourceKind::IoError, entries.error())}))
                       .error());
        return std::nullopt;
    }
    std::vector<Listed> listed;
    for (DirEntry const& entry : *entries) {
        std::string path = join_path(directory, entry.name);
        auto is_page = in_file([&] { return project_relative(display_path(path), project); },
                               at_stage(Stage::Read, is_collection_page(path, entry.type)));
        if (!is_page)
            listed.push_back(Listed{std::move(path), std::move(is_page).error()});
        else if (*is_page)
            listed.push_back(Listed{display_path(path), std::nullopt});
    }
    entries->clear();

    // Compiled on every thread, taken in listing order, so the log reads as one thread's would.
    layout::Array pages;
    bool stopped = false;
    auto compile = [&](std::size_t index, std::size_t) -> Result<std::optional<Result<PagePtr>>> {
        if (listed[index].failure)
            return std::nullopt;
        return gather_page(dist_dir, listed[index].path, project, sink);
    };
    auto take = [&](std::size_t index, std::optional<Result<PagePtr>> compiled) -> Result<void> {
        Listed& item = listed[index];
        if (item.failure) {
            stopped = !log.record(std::move(*item.failure));
        } else {
            std::string name;  // made once, for the files read and the list's names
            log.read([&] {
                name = project_relative(item.path, project);
                return name;
            });
            if (!*compiled) {
                stopped = !log.record(std::move(*compiled).error());
            } else {
                PagePtr& page = **compiled;
                std::size_t const bytes = keep_content ? 0 : page->content_bytes();
                PagePtr entry = keep_content ? page : page->without_content();
                if (!page->draft() || drafts == Drafts::Include) {
                    pages.push_back(value_of(entry));
                    if (names)
                        names->push_back(std::move(name));
                }
                cache.add(std::move(item.path), std::move(page), std::move(entry), bytes);
            }
        }
        if (stopped)
            return fail("stopped");  // only ends the loop; the log has the failure
        return {};
    };
    auto done = run_in_order<std::optional<Result<PagePtr>>>(listed.size(), jobs, compile, take);
    if (!done && stopped)
        return std::nullopt;
    return layout::make_value(std::move(pages));
}

}  // namespace

void PageCache::add(std::string path, PagePtr page, PagePtr listed, std::size_t bytes)
{
    bool const whole = m_held + bytes <= m_budget;
    if (whole)
        m_held += bytes;
    else
        page = listed;
    m_pages.push_back(Entry{std::move(path), Page{std::move(page), std::move(listed), whole}});
}

std::vector<std::optional<std::size_t>> PageCache::match(std::vector<std::string_view> const& paths) const
{
    std::vector<std::optional<std::size_t>> found(paths.size());
    std::unordered_map<std::string_view, std::size_t> by_path;  // built only for a walk out of order
    // The folders the pages lie in, one each (a collection's pages come together): a path in
    // none of them is no collection page, and needs no lookup.
    std::vector<std::string_view> folders;
    for (Entry const& entry : m_pages)
        if (std::string_view const folder = parent_path(entry.path).value_or(std::string_view{});
            folders.empty() || folders.back() != folder)
            folders.push_back(folder);
    std::size_t next = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (next < m_pages.size() && m_pages[next].path == paths[i]) {
            found[i] = next++;
            continue;
        }
        std::string_view const folder = parent_path(paths[i]).value_or(std::string_view{});
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            continue;
        if (by_path.empty())
            for (std::size_t k = 0; k < m_pages.size(); ++k)
                by_path.emplace(m_pages[k].path, k);  // an entry named twice: the first copy
        if (auto hit = by_path.find(paths[i]); hit != by_path.end()) {
            found[i] = hit->second;
            next = hit->second + 1;
        }
    }
    // Two paths never take one page: a path is walked once.
    return found;
}

layout::ValuePtr gather_collections(std::string_view project, SiteConfig const& config, PageCache& cache, Drafts drafts,
                                    PassLog& log, std::size_t jobs, bool keep_content, PageTextSink const* sink)
{
    if (!config.iter_content)
        return layout::null_value();
    layout::Object collections;
    for (std::string const& entry : *config.iter_content) {
        std::string directory = join_path(project, entry);
        if (!is_directory(directory))
            continue;
        std::vector<std::string> names;
        auto pages = collection_pages(directory, config.dist_dir, project, cache, drafts, log, jobs, keep_content, sink,
                                      log.names_files() ? &names : nullptr);
        if (log.stopped())
            break;
        // An entry named twice is listed twice; the later list wins.
        if (pages) {
            collections.insert_or_assign(entry, std::move(*pages));
            log.listed(entry, std::move(names));
        }
    }
    return layout::make_value(std::move(collections));
}

}  // namespace verdel
