// The site pass: the order of a build's steps, its log of failures, and what it hands its caller.
#include "verdel/site_pass.h"

#include <deque>
#include <memory>
#include <utility>

#include "support/try.h"
#include "verdel/collections.h"
#include "verdel/context.h"
#include "verdel/data_files.h"
#include "verdel/fs.h"
#include "verdel/output.h"
#include "verdel/page.h"
#include "verdel/path.h"

namespace verdel {

bool PassLog::record(SiteError error, std::optional<WriteNote> note)
{
    // Copy entries fail one each, several of them in config.rux.
    if (m_policy == OnFailure::GoOn && !error.file.empty() && error.stage != Stage::Copy
        && !m_failed.insert(error.file).second)
        return true;
    m_failures.push_back(PassFailure{std::move(error), std::move(note)});
    return m_policy == OnFailure::GoOn;
}

namespace {

// The paths of all content pages below project, in walk order. A deque, so the pass can give back
// the memory of the paths it is done with.
Result<std::deque<std::string>> find_content_pages(std::string_view project)
{
    std::deque<std::string> pages;
    TRY_VOID(at_stage(Stage::Read,
                      wrap(SourceKind::WalkError, walk_tree(std::string{project}, {}, [&](WalkEntry const& entry) {
                               auto ext = extension(entry.path);
                               if (ext && *ext == "epelta") {
                                   std::string path{entry.path};
                                   if (entry_is_file(path, entry.type))
                                       pages.push_back(display_path(path));
                               }
                               return WalkStep::Next;
                           }))));
    return pages;
}

class Pass {
public:
    Pass(std::string_view project, SiteTarget& target, PassOptions options)
        : m_project(project), m_target(target), m_options(options), m_log(options.on_failure, options.name_files)
    {}

    PassReport run()
    {
        steps();
        PassReport report;
        report.failures = m_log.take_failures();
        report.files = m_log.take_files();
        report.config = std::move(m_config);
        report.cancelled = m_cancelled;
        // The pages that rendered, moved up in place: at 100,000 pages a second list would be
        // a few per cent of the pass's peak memory.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_pages.size(); ++i)
            if (m_rendered[i] && kept++ != i)
                m_pages[kept - 1] = std::move(m_pages[i]);
        m_pages.resize(kept);
        report.pages = std::move(m_pages);
        return report;
    }

private:
    std::string relative(std::string_view path) const { return project_relative(display_path(path), m_project); }

    void steps()
    {
        m_log.read([] { return std::string{"config.rux"}; });
        auto config = load_site_config(m_project);
        if (!config) {
            m_log.record(std::move(config).error());
            return;
        }
        m_config = std::move(*config);
        m_output = join_path(m_project, m_config->dist_dir);
        m_target.start(m_output);

        PageCache compiled;
        layout::ValuePtr collections = gather_collections(m_project, *m_config, compiled, m_options.drafts, m_log);
        if (m_log.stopped())
            return;
        auto content = find_content_pages(m_project);
        if (!content && !m_log.record(std::move(content).error()))
            return;
        std::optional<DataMap> data = gather_data(m_project, m_log);
        if (m_log.stopped())
            return;
        // A failed data file or collection page leaves the context short, so what a layout
        // finds missing in it proves nothing.
        m_context_complete = !m_log.any();

        layout::ValuePtr data_tree = data_value(data);
        data.reset();
        if (content && !render_pages(*content, compiled, std::move(collections), data_tree))
            return;
        if (!check_places())
            return;
        if (!write_pages())
            return;
        copy_entries();
    }

    // A cancelled pass ends with the one failure that says so.
    bool cancelled()
    {
        if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed)) {
            m_cancelled = true;
            m_log.record(fail("The pass was cancelled", ErrorCode::Cancelled).error());
        }
        return m_cancelled;
    }

    // A content page once compiled (or taken from the collections), or why it did not compile.
    struct Compiled {
        std::string path;
        std::optional<GatheredPage> page;
        std::unique_ptr<SiteError> error;  // rare, so kept apart: the queue holds every page
    };

    // Every page compiled in walk order, then every page rendered in walk order. A page that
    // fails to compile is reported once the pages before it have rendered, so the first
    // failure is the one it would be with each page compiled just before its render.
    bool render_pages(std::deque<std::string>& content, PageCache& cache, layout::ValuePtr collections,
                      layout::ValuePtr const& data)
    {
        std::deque<Compiled> compiled;
        layout::Array published;
        published.reserve(content.size());
        while (!content.empty()) {
            if (cancelled())
                return false;
            // Each path is dropped once its page is done; the pass holds only what it returns.
            Compiled page{std::move(content.front()), std::nullopt, nullptr};
            content.pop_front();
            m_log.read([&] { return relative(page.path); });
            // A collection page compiles to the same result again, so the earlier one is used.
            if (auto found = cache.find(page.path); found != cache.end()) {
                page.page = std::move(found->second);
                cache.erase(found);
            } else if (auto gathered = gather_page(m_config->dist_dir, page.path, m_project)) {
                page.page = std::move(*gathered);
            } else {
                page.error = std::make_unique<SiteError>(std::move(gathered).error());
                compiled.push_back(std::move(page));
                if (m_options.on_failure == OnFailure::Stop)
                    break;
                continue;
            }
            if (page.page->draft && m_options.drafts == Drafts::Leave)
                continue;
            published.push_back(page.page->value);
            compiled.push_back(std::move(page));
        }
        std::deque<std::string>().swap(content);
        PageCache().swap(cache);

        // Every page of the pass sees the same site and data, so their value trees are built once.
        layout::ValuePtr site = site_value(*m_config, std::move(collections), layout::make_value(std::move(published)));
        m_pages.reserve(compiled.size());
        m_rendered.reserve(compiled.size());
        // Layouts that a layout calls by name come from the project's layouts directory.
        PageRenderer renderer(layout_source(m_project), m_options.cancel);
        while (!compiled.empty()) {
            if (cancelled())
                return false;
            Compiled page = std::move(compiled.front());
            compiled.pop_front();
            if (page.error) {
                if (!m_log.record(std::move(*page.error)))
                    return false;
                // The page is written wherever its path puts it, whatever else its text holds.
                if (auto address = page_address(m_config->dist_dir, page.path, m_project))
                    place(RenderedPage{{}, std::move(address->output_dir), std::move(page.path), {}}, false);
                continue;
            }
            GatheredPage& gathered = *page.page;
            if (m_options.name_files)
                if (std::string layout_file = layout_path(m_project, gathered.layout); path_exists(layout_file))
                    m_log.read([&] { return relative(layout_file); });
            // The layout file is read for every page; only its compiled form is reused.
            layout::ValuePtr context = context_value(site, std::move(gathered.value), data);
            auto held = renderer.render_layout_of(m_project, gathered.layout, page.path, std::move(context));
            RenderedPage placed{{},
                                std::move(gathered.output_dir),
                                std::move(page.path),
                                std::move(gathered.permalink),
                                gathered.draft};
            bool const rendered = held.has_value();
            if (held) {
                placed.html = std::move(*held);
            } else if (held.error().code == ErrorCode::Cancelled) {
                m_cancelled = true;
                m_log.record(std::move(held).error());
                return false;
            } else if ((m_context_complete || held.error().stage != Stage::Render)
                       && !m_log.record(std::move(held).error())) {
                return false;
            }
            place(std::move(placed), rendered);
        }
        return true;
    }

    void place(RenderedPage page, bool rendered)
    {
        m_pages.push_back(std::move(page));
        m_rendered.push_back(rendered);
    }

    // The build's rules before anything is written: every page inside the output, no two on one
    // file, no permalink on a file the build reads or copies, every copy entry with a name of its own.
    bool check_places()
    {
        std::vector<PagePlace> places;
        places.reserve(m_pages.size());
        for (RenderedPage const& page : m_pages)
            places.push_back(PagePlace{page.output_dir, page.source, page.permalink});
        if (auto placed = check_page_places(places, m_output); !placed && !m_log.record(std::move(placed).error()))
            return false;
        if (auto files = check_permalink_files(places, *m_config, m_project);
            !files && !m_log.record(std::move(files).error()))
            return false;
        if (auto entries = check_copy_entries(*m_config); !entries) {
            SiteError error = std::move(entries).error();
            if (m_options.on_failure == OnFailure::GoOn)
                error.file = "config.rux";
            m_copies_valid = false;
            return m_log.record(std::move(error));
        }
        return true;
    }

    bool write_pages()
    {
        for (std::size_t i = 0; i < m_pages.size(); ++i) {
            RenderedPage const& page = m_pages[i];
            // Going on past a refused place, a page outside the output is not played out.
            if (!lies_within(page.output_dir, m_output))
                continue;
            auto written = m_target.write_page(page.output_dir, output_file_name(page.permalink),
                                               m_rendered[i] ? &page.html : nullptr, page.source);
            if (!written) {
                SiteError error = at_stage(Stage::Place, wrap(SourceKind::IoError, std::move(written))).error();
                if (m_options.on_failure == OnFailure::GoOn)
                    error.file = relative(page.source);
                if (!m_log.record(std::move(error), m_target.take_note()))
                    return false;
            }
        }
        return true;
    }

    void copy_entries()
    {
        if (!m_config->copy_files || !m_copies_valid)
            return;
        for (std::size_t i = 0; i < m_config->copy_files->size(); ++i) {
            std::string const& entry = (*m_config->copy_files)[i];
            std::string from = join_path(m_project, entry);
            auto named = [&] { return relative(from); };
            m_log.read(named);
            m_target.start_entry(entry, from);
            Result<void> copied;
            if (m_target.source_kind(from) == FileKind::Missing)
                copied = std::unexpected(missing_copy_source(m_project, from, entry, i));
            else
                copied = copy_entry(from, m_output, m_target);
            if (!copied
                && !m_log.record(in_file(named, at_stage(Stage::Copy, std::move(copied))).error(),
                                 m_target.take_note()))
                return;
        }
    }

    std::string_view m_project;
    SiteTarget& m_target;
    PassOptions m_options;
    PassLog m_log;
    std::optional<SiteConfig> m_config;
    std::string m_output;
    // Every page of the pass, and whether it rendered (a page that failed is still placed).
    std::vector<RenderedPage> m_pages;
    std::vector<bool> m_rendered;
    bool m_context_complete = true;
    bool m_copies_valid = true;
    bool m_cancelled = false;
};

}  // namespace

PassReport run_site_pass(std::string_view project, SiteTarget& target, PassOptions options)
{
    return Pass(project, target, options).run();
}

void keep_until_exit(std::vector<RenderedPage>&& pages)
{
    static auto* const kept = new std::vector<std::vector<RenderedPage>>;
    kept->push_back(std::move(pages));
}

}  // namespace verdel
