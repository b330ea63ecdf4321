// The site pass: the order of a build's steps, its log of failures, and what it hands its caller.
#include "verdel/site_pass.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

#include "support/try.h"
#include "verdel/collections.h"
#include "verdel/context.h"
#include "verdel/data_files.h"
#include "verdel/fs.h"
#include "verdel/jobs.h"
#include "verdel/output.h"
#include "verdel/page.h"
#include "verdel/path.h"
#include "verdel/text_arena.h"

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

// What a pass holds of the pages' content before it renders them, when no layout can read a
// page's content but the page's own: pages past it are compiled again when their turn to render
// comes, so a large site is never in memory whole. Rendered pages are held up to
// PassOptions::hold_bytes.
constexpr std::size_t compiled_content_bytes = std::size_t{16} << 20;

// The paths of all content pages below project, in walk order, kept in texts.
Result<std::vector<std::string_view>> find_content_pages(std::string_view project, TextArena& texts)
{
    std::vector<std::string_view> pages;
    TRY_VOID(at_stage(Stage::Read,
                      wrap(SourceKind::WalkError, walk_tree(std::string{project}, {}, [&](WalkEntry const& entry) {
                               auto ext = extension(entry.path);
                               if (ext && *ext == "epelta") {
                                   std::string path{entry.path};
                                   if (entry_is_file(path, entry.type))
                                       pages.push_back(texts.keep(display_path(path)));
                               }
                               return WalkStep::Next;
                           }))));
    return pages;
}

// A page of the pass: where it goes (its strings in the pass's arena), and what it rendered to.
// html is absent when it failed, or when it rendered but is not held: it is rendered again when
// it is written.
struct Placed {
    std::string_view output_dir;
    std::string_view source;
    std::string_view permalink;
    std::unique_ptr<HeldPage> html;
    bool draft = false;
    bool rendered = false;
    // With keep_values: the page's tree as rendered, the one the lists hold, its layout.
    struct Kept {
        layout::ValuePtr value, listed;
        std::string layout;
    };
    std::unique_ptr<Kept> kept{};
};

// What rendering one page found, for the pass to take in page order.
struct PageOutcome {
    Placed placed;  // its strings in record until taken
    PagePtr record;
    std::optional<SiteError> compile_failure;  // the page did not compile (when compiled again)
    std::optional<std::string> layout;  // when the pass names files and the layout is there
    std::optional<SiteError> render_failure;
};

// A page rendered but not held, for a target that needs only to know it rendered.
HeldPage const& rendered_unheld()
{
    static HeldPage const page;
    return page;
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
        report.collections = m_log.take_collections();
        report.config = std::move(m_config);
        report.cancelled = m_cancelled;
        report.rendered = m_rendered;
        report.pages.reserve(m_pages.size());
        for (Placed& page : m_pages)
            if (page.html)
                report.pages.push_back(RenderedPage{
                    std::move(*page.html), std::string{page.output_dir}, std::string{page.source},
                    std::string{page.permalink}, page.draft, page.kept ? std::move(page.kept->value) : nullptr,
                    page.kept ? std::move(page.kept->listed) : nullptr, page.kept ? std::move(page.kept->layout) : ""});
        if (m_options.keep_values) {
            report.site = std::move(m_site);
            report.data = std::move(m_data);
        }
        return report;
    }

private:
    std::string relative(std::string_view path) const { return project_relative(display_path(path), m_project); }
    PageTextSink const* text_sink() const { return m_options.page_text ? &m_options.page_text : nullptr; }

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

        m_jobs = m_options.jobs ? m_options.jobs : job_count();
        m_renderers.resize(m_jobs);
        // Rendering a page again costs nothing only while other threads do it as the writer
        // writes: on one thread the pass holds everything, as it always did.
        if (m_jobs == 1)
            m_options.hold_bytes = SIZE_MAX;
        m_content_budget = m_jobs == 1 ? SIZE_MAX : compiled_content_bytes;
        // Only when some layout can read a page's content elsewhere than as its own page.content
        // must the collections and site.pages hold every page's content. One thread holds
        // every page anyway, and their content with it: lists without it would only be copies.
        m_keep_content = m_jobs == 1 || layouts_read_content_elsewhere(m_project);
        PageCache compiled(m_keep_content ? SIZE_MAX : m_content_budget);
        layout::ValuePtr collections = gather_collections(m_project, *m_config, compiled, m_options.drafts, m_log,
                                                          m_jobs, m_keep_content, text_sink());
        if (m_log.stopped())
            return;
        auto content = find_content_pages(m_project, m_texts);
        if (!content && !m_log.record(std::move(content).error()))
            return;
        std::optional<DataMap> data = gather_data(m_project, m_log);
        if (m_log.stopped())
            return;
        // A failed data file or collection page leaves the context short, so what a layout
        // finds missing in it proves nothing.
        m_context_complete = !m_log.any();

        m_data = data_value(data);
        data.reset();
        if (content && !render_pages(*content, compiled, std::move(collections)))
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
    // Past the budget of held content, only what site.pages lists of it is kept, and it is
    // compiled again to render.
    struct Compiled {
        std::string_view path;
        PagePtr page;  // without its content when not whole; none when it failed
        std::unique_ptr<SiteError> error;  // rare, so held apart
        bool whole = true;
        layout::ValuePtr listed{};  // with keep_values
    };

    // Every page compiled, then every page rendered; both on every thread and both taken in walk
    // order, so the log, the failures and the places are those of one thread. A page that fails
    // to compile is reported once the pages before it have rendered, so the first failure is
    // the one it would be with each page compiled just before its render.
    bool render_pages(std::vector<std::string_view>& content, PageCache& cache, layout::ValuePtr collections)
    {
        std::vector<std::string_view> paths;
        paths.swap(content);
        std::vector<std::optional<std::size_t>> const cached = cache.match(paths);
        if (m_options.progress)
            m_options.progress->pages = paths.size();

        std::vector<Compiled> compiled;
        compiled.reserve(paths.size());
        layout::Array published;
        published.reserve(paths.size());
        std::size_t kept_content = 0;
        auto compile = [&](std::size_t index, std::size_t) -> Result<Result<PageCache::Page>> {
            // A collection page compiles to the same result again, so the earlier one is used.
            if (cached[index])
                return cache.take(*cached[index]);
            auto page = gather_page(m_config->dist_dir, std::string{paths[index]}, m_project, text_sink());
            if (!page)  // a failure the pass takes in order, not one that ends the loop
                return Result<PageCache::Page>{std::unexpected(std::move(page).error())};
            return Result<PageCache::Page>{PageCache::Page{std::move(*page), nullptr, true}};
        };
        auto take_compiled = [&](std::size_t index, Result<PageCache::Page> page) -> Result<void> {
            if (cancelled())
                return stop_loop();
            Compiled entry{paths[index], nullptr, nullptr, true};
            // A page of a collection was named when the collection was read.
            if (!cached[index])
                m_log.read([&] { return relative(entry.path); });
            if (!page) {
                entry.error = std::make_unique<SiteError>(std::move(page).error());
                compiled.push_back(std::move(entry));
                if (m_options.on_failure == OnFailure::Stop)
                    return stop_loop();
                return {};
            }
            if (page->page->draft() && m_options.drafts == Drafts::Leave)
                return {};
            if (!page->listed)
                page->listed = m_keep_content ? page->page : page->page->without_content();
            published.push_back(value_of(page->listed));
            if (page->whole && !m_keep_content && !cached[index]) {
                std::size_t const bytes = page->page->content_bytes();
                if (kept_content + bytes > m_content_budget) {
                    page->page = page->listed;
                    page->whole = false;
                } else {
                    kept_content += bytes;
                }
            }
            entry.whole = page->whole;
            if (m_options.keep_values)
                entry.listed = value_of(page->listed);
            entry.page = std::move(page->page);
            compiled.push_back(std::move(entry));
            return {};
        };
        bool const all_compiled =
            run_in_order<Result<PageCache::Page>>(paths.size(), m_jobs, compile, take_compiled).has_value();
        if (!all_compiled && m_cancelled)
            return false;
        std::vector<std::string_view>().swap(paths);
        cache.clear();

        // Every page of the pass sees the same site and data, so their value trees are built once.
        m_site = site_value(*m_config, std::move(collections), layout::make_value(std::move(published)));
        m_pages.reserve(compiled.size());
        bool const hold = m_target.needs_page_bytes();
        std::atomic<std::size_t> held{0};

        auto render = [&](std::size_t index, std::size_t worker) -> Result<PageOutcome> {
            Compiled& page = compiled[index];
            PageOutcome outcome;
            outcome.placed.source = page.path;
            if (page.error || (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed)))
                return outcome;  // taken as it is in order
            if (!page.whole) {
                auto again = gather_page(m_config->dist_dir, std::string{page.path}, m_project);
                if (!again) {
                    outcome.compile_failure = std::move(again).error();
                    return outcome;
                }
                page.page = std::move(*again);
            }
            PagePtr const gathered = std::move(page.page);
            std::string layout{gathered->layout()};
            bool const keep = hold && held.load(std::memory_order_relaxed) < m_options.hold_bytes;
            if (m_options.keep_values)
                outcome.placed.kept =
                    std::make_unique<Placed::Kept>(value_of(gathered), std::move(page.listed), layout);
            // The layout file is read for every page; only its compiled form is reused.
            layout::ValuePtr context = context_value(m_site, value_of(gathered), m_data);
            auto html =
                renderer(worker).render_layout_of(m_project, layout, page.path, std::move(context),
                                                  keep ? PageRenderer::Form::Pieces : PageRenderer::Form::Nothing);
            outcome.placed.output_dir = gathered->output_dir();
            outcome.placed.permalink = gathered->permalink();
            outcome.placed.draft = gathered->draft();
            outcome.record = gathered;
            // A layout that is not there is the one failure that says so.
            if (m_options.name_files && (html || html.error().code != ErrorCode::MissingLayout))
                outcome.layout = std::move(layout);
            if (!html) {
                outcome.render_failure = std::move(html).error();
                return outcome;
            }
            outcome.placed.rendered = true;
            if (keep) {
                held.fetch_add(html->size(), std::memory_order_relaxed);
                outcome.placed.html = std::make_unique<HeldPage>(std::move(*html));
            }
            return outcome;
        };
        auto take = [&](std::size_t index, PageOutcome outcome) -> Result<void> {
            if (cancelled())
                return stop_loop();
            Compiled& page = compiled[index];
            if (page.error || outcome.compile_failure) {
                if (!m_log.record(page.error ? std::move(*page.error) : std::move(*outcome.compile_failure)))
                    return stop_loop();
                // The page is written wherever its path puts it, whatever else its text holds.
                if (auto address = page_address(m_config->dist_dir, std::string{page.path}, m_project))
                    m_pages.push_back(Placed{m_texts.keep(address->output_dir), page.path, {}, nullptr});
                return {};
            }
            if (outcome.layout && m_named_layouts.insert(*outcome.layout).second)
                m_log.read([&] { return relative(layout_path(m_project, *outcome.layout)); });
            if (outcome.render_failure) {
                if (outcome.render_failure->code == ErrorCode::Cancelled) {
                    m_cancelled = true;
                    m_log.record(std::move(*outcome.render_failure));
                    return stop_loop();
                }
                if ((m_context_complete || outcome.render_failure->stage != Stage::Render)
                    && !m_log.record(std::move(*outcome.render_failure)))
                    return stop_loop();
            }
            if (outcome.placed.rendered)
                ++m_rendered;
            if (m_options.progress)
                ++m_options.progress->rendered;
            // The record goes once rendered; what the pass keeps of it moves into its arena.
            outcome.placed.output_dir = m_texts.keep(outcome.placed.output_dir);
            outcome.placed.permalink = m_texts.keep(outcome.placed.permalink);
            m_pages.push_back(std::move(outcome.placed));
            return {};
        };
        return run_in_order<PageOutcome>(compiled.size(), m_jobs, render, take).has_value() && all_compiled;
    }

    PageRenderer& renderer(std::size_t worker)
    {
        // Each thread has its own: a renderer keeps compiled layouts and a text pool.
        std::unique_ptr<PageRenderer>& slot = m_renderers[worker];
        if (!slot)
            slot = std::make_unique<PageRenderer>(layout_source(m_project), m_options.cancel);
        return *slot;
    }

    static Result<void> stop_loop() { return fail("stopped"); }  // ends a loop; the log has why

    // The build's rules before anything is written: every page inside the output, no two on one
    // file, no permalink on a file the build reads or copies, every copy entry with a name of its own.
    bool check_places()
    {
        std::vector<PagePlace> places;
        places.reserve(m_pages.size());
        for (Placed const& page : m_pages)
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

    // Every page to the target in walk order, from this thread. A page that is not held is
    // compiled and rendered again on the other threads while the earlier ones are written.
    bool write_pages()
    {
        bool const bytes = m_target.needs_page_bytes();
        struct Ready {
            std::optional<HeldPage> fresh;
            std::optional<SiteError> failure;
        };
        auto prepare = [&](std::size_t index, std::size_t worker) -> Result<Ready> {
            Placed const& page = m_pages[index];
            Ready ready;
            if (!bytes || page.html || !page.rendered || !lies_within(page.output_dir, m_output))
                return ready;
            auto again = gather_page(m_config->dist_dir, std::string{page.source}, m_project);
            if (!again) {
                ready.failure = std::move(again).error();
                return ready;
            }
            layout::ValuePtr context = context_value(m_site, value_of(*again), m_data);
            auto html = renderer(worker).render_layout_of(m_project, std::string{(*again)->layout()}, page.source,
                                                          std::move(context), PageRenderer::Form::Text);
            if (html)
                ready.fresh = std::move(*html);
            else
                ready.failure = std::move(html).error();
            return ready;
        };
        std::string directory;
        auto write = [&](std::size_t index, Ready ready) -> Result<void> {
            Placed const& page = m_pages[index];
            // Going on past a refused place, a page outside the output is not played out.
            if (!lies_within(page.output_dir, m_output))
                return {};
            // The page changed on disk since it rendered.
            if (ready.failure && !m_log.record(std::move(*ready.failure)))
                return stop_loop();
            HeldPage const* html = page.html ? page.html.get() : ready.fresh ? &*ready.fresh : nullptr;
            if (!html && page.rendered && !bytes)
                html = &rendered_unheld();
            directory.assign(page.output_dir);  // one buffer for every page
            auto written = m_target.write_page(directory, output_file_name(page.permalink), html, page.source);
            if (!written) {
                SiteError error = at_stage(Stage::Place, wrap(SourceKind::IoError, std::move(written))).error();
                if (m_options.on_failure == OnFailure::GoOn)
                    error.file = relative(page.source);
                if (!m_log.record(std::move(error), m_target.take_note()))
                    return stop_loop();
            }
            if (m_options.progress)
                ++m_options.progress->written;
            return {};
        };
        return run_in_order<Ready>(m_pages.size(), m_jobs, prepare, write).has_value();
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
                copied = of_copy_entry(copy_entry(from, m_output, m_target), entry, i);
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
    TextArena m_texts;  // the paths of the pages, where they go
    std::vector<Placed> m_pages;
    std::size_t m_jobs = 1;
    std::vector<std::unique_ptr<PageRenderer>> m_renderers;  // one per thread
    std::unordered_set<std::string> m_named_layouts;  // with name_files: the layouts in the log
    layout::ValuePtr m_site;
    layout::ValuePtr m_data;
    std::size_t m_rendered = 0;
    std::size_t m_content_budget = SIZE_MAX;
    bool m_keep_content = true;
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
