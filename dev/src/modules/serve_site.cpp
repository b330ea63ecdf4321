/*
 * Renders a project into memory and answers request paths from the result. An update first tries
 * to render again just the pages that can see a change; when it cannot follow the change, it runs
 * the whole site pass into an in-memory output. That pass also fills the state later edits depend
 * on (value trees, page keys, the last snapshot), and edits are tried only while m_kept says that
 * state holds. Either way the outcome is a SiteSnapshot, in which request paths are looked up. The
 * free functions at the end shape responses: the reload script, the error page and media types.
 */
#include "dev/serve_site.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "dev/check.h"
#include "dev/diagnostic.h"
#include "layout/compile.h"
#include "support/try.h"
#include "verdel/collections.h"
#include "verdel/context.h"
#include "verdel/data_files.h"
#include "verdel/fs.h"
#include "verdel/jobs.h"
#include "verdel/output_model.h"
#include "verdel/pass_log.h"
#include "verdel/path.h"
#include "verdel/site_pass.h"

namespace verdel::dev {

// Text set directly wins over a held page; with neither, the result is an empty string.
std::string ServedPage::bytes() const
{
    if (m_text)
        return *m_text;
    if (!m_held)
        return {};
    // The view may point into scratch or at bytes the held page owns. A filled scratch is moved
    // out, which saves a copy; otherwise the view is copied, so the caller owns the result.
    std::string scratch;
    std::string_view const bytes = m_held->bytes(scratch);
    return scratch.empty() ? std::string{bytes} : std::move(scratch);
}

namespace {

// An index.html answers at its directory's URL, any other file at its own name. With output
// /p/dist, the directory /p/dist/blog gives "/blog" for index.html and "/blog/feed.xml", marked as
// named, for feed.xml. Nothing is returned for a directory outside the output.
std::optional<PageKey> page_key(std::string const& output_dir, std::string_view name, std::string const& output)
{
    auto url = page_url(output_dir, output);
    if (!url)
        return std::nullopt;
    if (name == "index.html")
        return PageKey{std::move(*url), false};
    // The root's URL is already "/", so it is emptied first; otherwise 404.html would be keyed
    // "//404.html".
    std::string named = *url == "/" ? std::string{} : std::move(*url);
    named += '/';
    named += name;
    return PageKey{std::move(named), true};
}

// Named and directory pages live in separate maps because resolve_request matches them
// differently. A page already at the key is replaced, which is how edit refreshes its snapshot.
void put_page(SiteSnapshot& site, PageKey const& key, ServedPage page)
{
    (key.named ? site.named : site.pages).insert_or_assign(key.url, std::move(page));
}

// The memory model of the output, keeping where each page went (its bytes stay the pass's) and
// which pages a copy entry copied.
class HeldOutput : public MemoryOutput {
public:
    using MemoryOutput::MemoryOutput;

    struct Placed {
        std::string output_dir;
        std::string file_name;
        std::string source;
    };
    std::vector<Placed> placed;  // in write order
    std::vector<std::pair<std::string, std::size_t>> copies;  // a copy's path, the page it copies

    // A page is recorded only once OutputModel has accepted the write, so a refused page leaves no
    // trace in placed.
    SysResult<void> write_page(std::string const& output_dir, std::string_view file_name, HeldPage const* page,
                               std::string_view source) override
    {
        TRY_VOID(OutputModel::write_page(output_dir, file_name, page, source));
        if (page) {
            // The size is read before push_back, so it is the index of the entry added next. A
            // second write to the same path makes the path point at the newer entry.
            m_page_at.insert_or_assign(resolve(join_path(output_dir, file_name)).key, placed.size());
            placed.push_back(Placed{output_dir, std::string{file_name}, std::string{source}});
        }
        return {};
    }

    // Only a copy whose source is a page written earlier is noted; other copies just pass through.
    SysResult<void> copy_file(std::string const& source, std::string const& destination) override
    {
        TRY_VOID(OutputModel::copy_file(source, destination));
        if (auto page = m_page_at.find(resolve(source).key); page != m_page_at.end())
            copies.emplace_back(destination, page->second);
        return {};
    }

private:
    // From a written page's resolved path to its index in placed.
    std::unordered_map<std::string, std::size_t> m_page_at;
};

// Whether a file is the one name of what it holds: not a link, not linked twice. An edit through
// another name would be seen under that name only.
bool single_name(std::string const& path)
{
    // lstat does not follow links, so a symbolic link fails the regular-file test. A missing file
    // gives false too, and edit relies on that to notice deletions.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// Declared ahead because same_node and same_value call each other.
bool same_value(layout::ValuePtr const& a, layout::ValuePtr const& b);

// Whether two nodes hold the same values; a record's members but content, unless with_content.
bool same_node(layout::Value const& a, layout::Value const& b, bool with_content = true)
{
    // Trees that share a node stop here, so unchanged shared parts are not walked.
    if (&a == &b)
        return true;
    if (a.node.index() != b.node.index())
        return false;
    if (auto const* left = std::get_if<layout::Record>(&a.node)) {
        auto const& right = std::get<layout::Record>(b.node);
        if (!std::ranges::equal(left->keys, right.keys))
            return false;
        // with_content is not passed down: only the outermost record may differ in "content",
        // while a nested record's content is still compared.
        for (std::size_t i = 0; i < left->keys.size(); ++i)
            if ((with_content || left->keys[i] != "content") && !same_node(left->members[i], right.members[i]))
                return false;
        return true;
    }
    // Elements are compared in order, so the same entries in another order count as a change.
    if (auto const* left = std::get_if<layout::Array>(&a.node)) {
        auto const& right = std::get<layout::Array>(b.node);
        return std::ranges::equal(*left, right, same_value);
    }
    if (auto const* left = std::get_if<layout::Object>(&a.node)) {
        auto const& right = std::get<layout::Object>(b.node);
        return std::ranges::equal(*left, right, [](auto const& x, auto const& y) {
            return x.first == y.first && same_value(x.second, y.second);
        });
    }
    return a.node == b.node;
}

// Whether two value trees hold the same values.
bool same_value(layout::ValuePtr const& a, layout::ValuePtr const& b)
{
    // Two null pointers are the same value; a null and a node are not.
    return a == b || (a && b && same_node(*a, *b));
}

// Null for a null object, for a node that is not an Object and for an absent name, so callers can
// look up without checking first.
layout::ValuePtr member(layout::ValuePtr const& object, std::string_view name)
{
    auto const* members = object ? std::get_if<layout::Object>(&object->node) : nullptr;
    if (!members)
        return nullptr;
    auto found = members->find(name);
    return found == members->end() ? nullptr : found->second;
}

using Swaps = std::vector<std::pair<layout::Value const*, layout::ValuePtr>>;

// The array with every element that swaps names replaced.
layout::ValuePtr with_swapped(layout::Array const& array, Swaps const& swaps)
{
    // Only the pointers are copied. Elements that are not swapped stay shared with the old array,
    // which itself is left as it was.
    layout::Array copy = array;
    for (layout::ValuePtr& element : copy)
        for (auto const& [old, fresh] : swaps)
            if (element.get() == old)
                element = fresh;
    return layout::make_value(std::move(copy));
}

}  // namespace

// Collects which shared parts of the context a layout looks at, so that edit can tell which pages
// a change reaches. It must err towards reading too much: a missed read would leave a stale page
// in the snapshot.
LayoutReads layout_reads(std::string_view project, std::string const& layout)
{
    LayoutReads reads;
    auto text = read_file(layout_path(project, layout));
    std::optional<layout::Template> compiled;
    if (text)
        if (auto done = layout::compile(*text))
            compiled = std::move(*done);
    if (!compiled) {
        // A layout that cannot be read or compiled counts as reading everything, so its pages are
        // rendered on every shared change and the failure surfaces there.
        reads.everything = true;
        return reads;
    }
    using layout::detail::Keyword;
    (void)layout::any_path(*compiled, [&](layout::detail::Path const& path) {
        // A path from a loop or with scope reads what the path that opened the scope read.
        if (path.keyword == Keyword::Index || path.keyword == Keyword::First || path.keyword == Keyword::Last
            || (path.keyword == Keyword::None && path.scope != layout::detail::no_scope && !path.steps.empty()))
            return false;
        // @root hands the whole context on.
        if (path.keyword != Keyword::None || path.steps.empty() || path.steps[0].is_index) {
            // Once everything is set, no narrower read adds to it, so the walk can end.
            reads.everything = true;
            return true;
        }
        auto const& steps = path.steps;
        // True when step i exists and is a name; an index or a missing step means the layout may
        // reach any member.
        auto plain = [&](std::size_t i) { return i < steps.size() && !steps[i].is_index; };
        if (steps[0].text == "site") {
            // site.pages marks the page list, site.iter_content.posts just the collection posts,
            // and site alone both lists. Another member of site marks nothing: it does not come
            // from pages, and edit leaves a changed config.rux to the whole pass.
            if (!plain(1)) {
                reads.pages = reads.all_collections = true;
            } else if (steps[1].text == "pages") {
                reads.pages = true;
            } else if (steps[1].text == "iter_content") {
                if (plain(2))
                    reads.collections.insert(steps[2].text);
                else
                    reads.all_collections = true;
            }
        } else if (steps[0].text == "data") {
            // data.authors depends on the stem authors only; data alone depends on every data
            // file.
            if (plain(1))
                reads.data.insert(steps[1].text);
            else
                reads.all_data = true;
        }
        // page is the page's own; any other name is nothing the context has.
        return false;
    });
    return reads;
}

// A page of the last pass, as the preview keeps it to render it again.
struct PreviewSite::Page {
    // The path gather_page reads again. The output directory, permalink, layout and draft flag
    // beside it are what an edited page must still match for edit to go on.
    std::string source;
    std::string output_dir;
    std::string permalink;
    std::string layout;
    layout::ValuePtr value;  // with its content
    layout::ValuePtr listed;  // as collections and site.pages hold it
    std::vector<std::string> collections;  // the names of those that list it
    // Where the page sits in the snapshot, so a new rendering lands on the old one.
    PageKey key;
    bool draft = false;
};

PreviewSite::PreviewSite(std::string project, Drafts drafts, std::atomic<bool> const* cancel)
    : m_project(std::move(project)), m_drafts(drafts), m_cancel(cancel)
{}

// Defined here because destroying m_pages needs the complete Page type.
PreviewSite::~PreviewSite() = default;

// An empty result from edit means the change could not be followed, and the whole pass runs
// instead. A cancelled edit does return a snapshot, so it is not followed by a rebuild.
SiteSnapshot PreviewSite::update(ProjectChanges const& changes)
{
    if (m_kept && !changes.unsure)
        if (auto site = edit(changes))
            return std::move(*site);
    return rebuild();
}

// Everything kept is dropped before the pass starts, so a pass that fails or is cancelled leaves
// m_kept false and the next update runs whole again. The cached reads and the renderers go too, as
// layouts may have changed.
SiteSnapshot PreviewSite::rebuild()
{
    m_kept = false;
    m_pages.clear();
    m_by_file.clear();
    m_data_files.clear();
    m_reads.clear();
    m_site = m_data = nullptr;
    m_renderers.clear();
    m_snapshot = {};
    m_whole_last = true;

    // The build's own pass, into memory: what the build would refuse to write is refused here too.
    HeldOutput memory{m_project};
    // keep_values asks for the value trees of the pages; hold refuses a page without them.
    PassReport report = run_site_pass(
        m_project, memory,
        PassOptions{
            .drafts = m_drafts, .cancel = m_cancel, .name_files = true, .hold_bytes = SIZE_MAX, .keep_values = true});
    m_rendered_last = report.rendered;
    SiteSnapshot site;
    site.cancelled = report.cancelled;
    // Only the first failure is shown, followed by the output warnings when the config could be
    // read. Such a snapshot carries no pages or copied entries.
    if (!report.failures.empty()) {
        site.error = format_diagnostic(report.failures.front().error, m_project, report.collections);
        if (report.config)
            for (Diagnostic const& warning : output_warnings(m_project, *report.config))
                *site.error += format_text(warning);
    } else if (report.config) {
        std::string const output = join_path(m_project, report.config->dist_dir);
        // The keys are views of the source strings in report.pages, so the lookups must be done
        // before hold moves those strings away.
        std::unordered_map<std::string_view, std::size_t> by_source;
        std::vector<std::shared_ptr<HeldPage const>> held;
        held.reserve(report.pages.size());
        for (RenderedPage& page : report.pages) {
            site.drafts += page.draft ? 1 : 0;
            by_source.emplace(page.source, held.size());
            // The HTML is shared from here on: copying a snapshot copies pointers, not page bytes.
            held.push_back(std::make_shared<HeldPage const>(std::move(page.html)));
        }
        // Each page is kept with where it is served, so that an edit knows what it replaces.
        bool keep = memory.copies.empty() && !report.cancelled && report.site;
        std::vector<std::optional<PageKey>> keys(report.pages.size());
        site.pages.reserve(memory.placed.size());
        for (HeldOutput::Placed const& page : memory.placed) {
            auto index = by_source.find(page.source);
            auto key = page_key(page.output_dir, page.file_name, output);
            // A placement without a reported page, or outside the output directory, is not served,
            // and edits could not follow it either.
            if (index == by_source.end() || !key) {
                keep = false;
                continue;
            }
            put_page(site, *key, ServedPage{held[index->second]});
            // Stored by the page's index in the report, not by write order, since hold walks the
            // report.
            keys[index->second] = std::move(key);
        }
        for (auto const& [path, page] : memory.copies)
            if (auto parent = parent_path(path), name = file_name(path); parent && name)
                if (auto key = page_key(std::string{*parent}, *name, output))
                    put_page(site, *key, ServedPage{held[page]});
        for (MemoryOutput::Entry& entry : memory.entries)
            site.copied.push_back(CopiedEntry{std::move(entry.name), std::move(entry.source)});
        // This comes last among the uses of report: hold moves pages out of it as it goes, even
        // when it ends up returning false.
        if (keep)
            m_kept = hold(report, keys);
    }
    // An empty project means the current directory. If the real path cannot be found, project_root
    // stays empty and resolve_request serves no copied files.
    if (auto root = real_path(m_project.empty() ? std::string{"."} : m_project))
        site.project_root = std::move(*root);
    // Taken after project_root is set, because edit patches this copy and returns it whole.
    if (m_kept)
        m_snapshot = site;
    return site;
}

// Takes over the pass's values for later edits, or returns false if some page could not be
// followed. False may leave the members partly filled; that does no harm while m_kept is false,
// since rebuild clears them first.
bool PreviewSite::hold(PassReport& report, std::vector<std::optional<PageKey>>& keys)
{
    // Every page listed by site.pages, in page order, and by the collections of its directory:
    // an edit swaps its entries there. Anything else (a directory listed as two collections)
    // is not followed.
    layout::ValuePtr const pages = member(report.site, "pages");
    layout::ValuePtr const collections = member(report.site, "iter_content");
    auto const* listed = pages ? std::get_if<layout::Array>(&pages->node) : nullptr;
    // The counts must agree before the lists are compared index by index.
    if (!listed || listed->size() != report.pages.size() || !collections)
        return false;
    std::unordered_map<layout::Value const*, std::size_t> by_value;
    m_pages.reserve(report.pages.size());
    // The lists hold every page's own tree, content and all, or every page's without content.
    m_lists_content = report.pages.empty() || report.pages.front().listed == report.pages.front().value;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        RenderedPage& page = report.pages[i];
        // The site.pages entry must be the very node the page reports, since edit finds entries by
        // address. A source with a second name is refused, and so is a mix of entries with and
        // without content.
        if (!page.value || !page.listed || (*listed)[i] != page.listed || !keys[i] || !single_name(page.source)
            || (page.listed == page.value) != m_lists_content)
            return false;
        // Collections are matched by node address. Moving page.listed into m_pages below leaves
        // the node where it is, so these keys stay good.
        by_value.emplace(page.listed.get(), i);
        // Worked out before page.source is moved into the kept page.
        std::string relative = project_relative(page.source, m_project);
        m_by_file.emplace(std::move(relative), i);
        m_pages.push_back(Page{std::move(page.source),
                               std::move(page.output_dir),
                               std::move(page.permalink),
                               std::move(page.layout),
                               std::move(page.value),
                               std::move(page.listed),
                               {},
                               std::move(*keys[i]),
                               page.draft});
    }
    // Each collection entry must be one of the pages' listed nodes; the page then remembers the
    // collection's name. An empty value means no collections, and any other shape is refused.
    if (auto const* named = std::get_if<layout::Object>(&collections->node)) {
        for (auto const& [name, array] : *named) {
            auto const* entries = std::get_if<layout::Array>(&array->node);
            if (!entries)
                return false;
            for (layout::ValuePtr const& entry : *entries) {
                auto found = by_value.find(entry.get());
                if (found == by_value.end())
                    return false;
                m_pages[found->second].collections.push_back(name);
            }
        }
    } else if (!std::holds_alternative<std::monostate>(collections->node)) {
        return false;
    }
    // These are the data files whose edits can be followed; a new data file is not in the set and
    // leads to a whole pass.
    for (std::string const& file : report.files)
        if (file.ends_with(".rux") && lies_within(file, "data")) {
            if (!single_name(join_path(m_project, file)))
                return false;
            m_data_files.insert(file);
        }
    // Lets edit leave other pages alone when only an edited page's content changed.
    m_content_read_elsewhere = layouts_read_content_elsewhere(m_project);
    // Moved only after every refusal is past, so a true result means the members are complete.
    m_config = std::move(report.config);
    m_site = std::move(report.site);
    m_data = std::move(report.data);
    return true;
}

// Cached per layout until the next rebuild. The entries stay right because edit gives way to the
// whole pass for any change under layouts.
LayoutReads const& PreviewSite::reads(std::string const& layout)
{
    auto found = m_reads.find(layout);
    if (found == m_reads.end())
        found = m_reads.emplace(layout, layout_reads(m_project, layout)).first;
    return found->second;
}

// Renders again what a change reaches, or returns nothing to hand the change to the whole pass.
// The order matters: all reading and comparing comes first, m_pages is changed just before
// rendering, and the site, data and snapshot only after every page has rendered.
std::optional<SiteSnapshot> PreviewSite::edit(ProjectChanges const& changes)
{
    // What changed: pages and data files that were there and are there still. A file that was
    // made and is gone again (a save's temporary file) changed nothing the pass reads.
    std::set<std::size_t> edited;
    bool data_edited = false;
    for (auto const& [path, made] : changes.files) {
        std::string const relative = project_relative(display_path(path), m_project);
        // Config and layouts can affect any page, and the cached reads depend on the layouts.
        if (relative == "config.rux" || lies_within(relative, "layouts"))
            return std::nullopt;
        // Files under a copied entry are left to the whole pass. An entry that is not a plain
        // relative path cannot be compared with the changed file's path, so it rules out every
        // edit.
        if (m_config->copy_files)
            for (std::string const& entry : *m_config->copy_files)
                if (!is_plain_relative(entry) || lies_within(relative, entry))
                    return std::nullopt;
        // False when the file is gone, but also when it has become a link or gained a second name
        // since the last pass.
        bool const there = single_name(path);
        if (auto page = m_by_file.find(relative); page != m_by_file.end()) {
            if (!there)
                return std::nullopt;
            edited.insert(page->second);
        } else if (m_data_files.contains(relative)) {
            if (!there)
                return std::nullopt;
            // An unknown path is ignored only if it was made and is gone again. The symlink test
            // also catches a link whose target is missing.
            data_edited = true;
        } else if (!made || path_exists(path) || is_symlink(path)) {
            return std::nullopt;
        }
    }
    m_whole_last = false;
    m_rendered_last = 0;

    // The edited pages read again. One that now goes elsewhere, stops or starts being a
    // draft or takes another layout changes what the whole pass checks: the pass decides.
    struct Fresh {
        std::size_t index;
        layout::ValuePtr value;
        layout::ValuePtr listed;  // none while the lists' entry holds the same
    };
    std::vector<Fresh> fresh;
    Swaps swaps;
    std::set<std::string, std::less<>> lists;  // collections whose readers see a change
    bool seen = false;  // a change in the lists that their readers see
    // The set holds each page once, however many of its changes were reported.
    for (std::size_t index : edited) {
        Page const& page = m_pages[index];
        // If the page cannot be read, the whole pass runs and reports the error in its own way.
        auto again = gather_page(m_config->dist_dir, page.source, m_project);
        if (!again || (*again)->output_dir() != page.output_dir || (*again)->permalink() != page.permalink
            || (*again)->draft() != page.draft || (*again)->layout() != page.layout)
            return std::nullopt;
        // Built in the same form as the lists' entries, with or without content, so that like is
        // compared with like.
        layout::ValuePtr listed = value_of(m_lists_content ? *again : (*again)->without_content());
        // A save that alters no value needs no swap and touches no other page; the page itself is
        // still rendered.
        if (same_value(listed, page.listed)) {
            listed = nullptr;
        } else {
            // The old node's address names the entry to replace. m_pages keeps that node alive
            // until the swaps have been applied.
            swaps.emplace_back(page.listed.get(), listed);
            // Content the lists hold but no layout reads there changes no other page.
            if (m_content_read_elsewhere || !same_node(*listed, *page.listed, false)) {
                seen = true;
                lists.insert(page.collections.begin(), page.collections.end());
            }
        }
        fresh.push_back(Fresh{index, value_of(*again), std::move(listed)});
    }

    // The data files read again, and the stems whose values changed.
    layout::ValuePtr data = m_data;
    std::set<std::string, std::less<>> stems;
    if (data_edited) {
        PassLog log(OnFailure::Stop, false);
        std::optional<DataMap> files = gather_data(m_project, log);
        if (log.any())
            return std::nullopt;
        data = data_value(files);
        auto const* before = std::get_if<layout::Object>(&m_data->node);
        auto const* after = std::get_if<layout::Object>(&data->node);
        if (!before || !after)
            return std::nullopt;
        // Walking both sides catches stems that appear on one side only: member gives null for the
        // other, which differs from any value.
        for (auto const* side : {before, after})
            for (auto const& [stem, value] : *side)
                if (!same_value(member(m_data, stem), member(data, stem)))
                    stems.insert(stem);
    }

    // The site's lists with the edited pages' entries swapped.
    layout::ValuePtr site = m_site;
    if (!swaps.empty()) {
        layout::ValuePtr collections = member(m_site, "iter_content");
        std::set<std::string, std::less<>> swapped;
        // This covers collections whose readers see no change as well, unlike lists above. The
        // kept arrays must hold the new nodes, or the next edit would look for an address that is
        // no longer there and swap nothing.
        for (Fresh const& page : fresh)
            if (page.listed)
                swapped.insert(m_pages[page.index].collections.begin(), m_pages[page.index].collections.end());
        if (!swapped.empty()) {
            // A copy of the name table; collections that are not swapped keep sharing their
            // arrays.
            layout::Object named = std::get<layout::Object>(collections->node);
            for (std::string const& name : swapped)
                if (auto entry = named.find(name); entry != named.end())
                    named.insert_or_assign(name, with_swapped(std::get<layout::Array>(entry->second->node), swaps));
            collections = layout::make_value(std::move(named));
        }
        site = site_value(*m_config, std::move(collections),
                          with_swapped(std::get<layout::Array>(member(m_site, "pages")->node), swaps));
    }

    // The pages that can see a change, rendered again.
    std::vector<std::size_t> again;
    // An edited page is rendered whatever its layout reads, since its own value was read again.
    std::vector<char> own(m_pages.size(), 0);
    for (Fresh const& page : fresh)
        own[page.index] = 1;
    auto meets = [](std::set<std::string, std::less<>> const& read, std::set<std::string, std::less<>> const& changed) {
        return std::ranges::any_of(changed, [&](std::string const& name) { return read.contains(name); });
    };
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        bool sees = own[i] != 0;
        // Layout reads matter only when something shared changed. If a title in posts changes, a
        // layout reading site.iter_content.posts or site.pages sees it; one that reads only
        // data.authors does not.
        if (!sees && (seen || !stems.empty())) {
            LayoutReads const& read = reads(m_pages[i].layout);
            sees = read.everything || (seen && read.pages)
                || (!lists.empty() && (read.all_collections || meets(read.collections, lists)))
                || (!stems.empty() && (read.all_data || meets(read.data, stems)));
        }
        if (sees)
            again.push_back(i);
    }
    // Rendering takes the new values from m_pages, so they go in first. If a render then fails,
    // update falls back on rebuild, which discards them.
    for (Fresh& page : fresh) {
        m_pages[page.index].value = std::move(page.value);
        if (page.listed)
            m_pages[page.index].listed = std::move(page.listed);
    }
    // A few pages on this thread; many (a data file every page reads) on every core.
    std::size_t const jobs = again.size() > 32 ? job_count() : 1;
    // Each worker index needs a renderer of its own. They are kept between edits, and the list
    // only grows until rebuild clears it.
    while (m_renderers.size() < jobs)
        m_renderers.push_back(std::make_unique<PageRenderer>(layout_source(m_project), m_cancel));
    std::vector<std::pair<std::size_t, HeldPage>> rendered;
    rendered.reserve(again.size());
    // Uses the local site and data, not the members, which still hold the old values until all
    // pages have succeeded.
    auto render = [&](std::size_t k, std::size_t worker) -> Result<HeldPage> {
        Page const& page = m_pages[again[k]];
        return m_renderers[worker]->render_layout_of(m_project, page.layout, page.source,
                                                     context_value(site, page.value, data), PageRenderer::Form::Text);
    };
    // The page index is stored beside the HTML, so putting pages into the snapshot does not depend
    // on their order here.
    auto take = [&](std::size_t k, HeldPage html) -> Result<void> {
        rendered.emplace_back(again[k], std::move(html));
        return {};
    };
    if (auto done = run_in_order<HeldPage>(again.size(), jobs, render, take); !done) {
        if (done.error().code != ErrorCode::Cancelled)
            return std::nullopt;  // the whole pass tells which failure comes first
        // m_pages already has the new values while m_snapshot has the old HTML. Clearing m_kept
        // makes the next update a whole pass, so the two are never mixed.
        m_kept = false;
        SiteSnapshot cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    // Every page has rendered; from here the kept state moves forward together.
    m_site = std::move(site);
    m_data = std::move(data);
    for (auto& [i, html] : rendered)
        put_page(m_snapshot, m_pages[i].key, ServedPage{std::make_shared<HeldPage const>(std::move(html))});
    m_rendered_last = rendered.size();
    return m_snapshot;
}

// A single whole pass with nothing reused: the PreviewSite and what it kept are gone on return.
SiteSnapshot render_snapshot(std::string_view project, std::atomic<bool> const* cancel, Drafts drafts)
{
    return PreviewSite(std::string{project}, drafts, cancel).rebuild();
}

std::optional<std::string> page_url(std::string_view output_dir, std::string_view site_output)
{
    auto relative = relative_within(output_dir, site_output);
    if (!relative)
        return std::nullopt;
    return "/" + *relative;
}

// The first match wins, in this order: a page under its own name, a directory's page, the same
// page asked for as index.html, then a copied file. An empty Resolved means nothing answers.
Resolved resolve_request(SiteSnapshot const& site, std::string_view path)
{
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos)
        return {};
    // Split into names; an empty name is only allowed last (a trailing "/").
    std::vector<std::string_view> names;
    // "/a/b/" gives a and b, then an empty name that ends at the path's end and is allowed. "/"
    // gives no names, and "//" is refused because its first empty name is not last.
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view name = path.substr(start, end - start);
        // Refused before any file is looked up, since the names are later appended to a copied
        // entry's source path.
        if (name == "." || name == "..")
            return {};
        if (name.empty() && end != path.size())
            return {};
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }

    // The key leaves out a trailing slash, so "/blog" and "/blog/" find the same page.
    std::string key;
    for (std::string_view name : names) {
        key += '/';
        key += name;
    }
    // A page written under a name of its own answers only at exactly that name.
    if (auto named = site.named.find(std::string{path}); named != site.named.end()) {
        // The type is worked out before the bytes are moved, because media_type looks into XML
        // content.
        std::string bytes = named->second.bytes();
        std::string_view const type = media_type(path, bytes);
        return Resolved{Resolved::Kind::Page, std::move(bytes), {}, type};
    }
    auto find_page = [&](std::string const& url) -> ServedPage const* {
        // The root page is stored under "/", while a path without names gives an empty key.
        auto found = site.pages.find(url.empty() ? std::string{"/"} : url);
        return found == site.pages.end() ? nullptr : &found->second;
    };
    if (ServedPage const* html = find_page(key))
        return Resolved{Resolved::Kind::Page, html->bytes(), {}, {}};
    // Cutting the 11 characters of "/index.html" from "/blog/index.html" leaves "/blog"; from
    // "/index.html" it leaves the empty key of the root.
    if (!names.empty() && names.back() == "index.html")
        if (ServedPage const* html = find_page(key.substr(0, key.size() - std::string_view{"/index.html"}.size())))
            return Resolved{Resolved::Kind::Page, html->bytes(), {}, {}};

    if (names.empty() || site.project_root.empty())
        return {};
    // A mismatch moves on to the next entry instead of giving up, so several entries may share a
    // first name.
    for (CopiedEntry const& entry : site.copied) {
        if (entry.name != names.front())
            continue;
        // The entry's source already stands for the first name, so appending starts at the second.
        std::string candidate = entry.source;
        for (std::size_t i = 1; i < names.size(); ++i)
            append_path(candidate, names[i]);
        // A directory answers with its index.html. A trailing slash after something that is not a
        // directory does not match.
        if (is_directory(candidate))
            append_path(candidate, "index.html");
        else if (path.ends_with('/'))
            continue;
        // Links are resolved before the check, so a link that leads out of the project is not
        // served. project_root is a real path as well, which makes the two comparable.
        auto resolved = real_path(candidate);
        if (!resolved || !lies_within(*resolved, site.project_root) || !is_regular_file(*resolved))
            continue;
        return Resolved{Resolved::Kind::File, std::nullopt, std::move(*resolved), {}};
    }
    return {};
}

// Empty when the site has no 404.html, neither as a page nor as a copied file.
Resolved site_not_found_page(SiteSnapshot const& site) { return resolve_request(site, "/404.html"); }

// Both arguments are placed as they are inside double-quoted JavaScript strings, so neither may
// contain a quote, a backslash or a line break.
std::string with_reload_script(std::string_view html, std::string_view events_path, std::string_view version)
{
    // The socket tells the build it serves when it opens and after every rebuild; a page that is
    // not of that build reloads. A closed socket (the server restarting) is opened again.
    std::string script = "<script>(() => { const shown = \"";
    script += version;
    script += "\"; let wait = 250; const open = () => { const socket = new WebSocket("
              "(location.protocol === \"https:\" ? \"wss://\" : \"ws://\") + location.host + \"";
    script += events_path;
    // Waits between attempts run 250, 500, 1000 and 2000 ms, then stay at 4000; a connection that
    // opens sets the wait back to 250.
    script += "\"); socket.onmessage = (event) => { if (event.data !== shown) location.reload(); }; "
              "socket.onopen = () => { wait = 250; }; socket.onclose = () => { setTimeout(open, wait); "
              "wait = Math.min(2 * wait, 4000); }; }; open(); })();</script>\n";

    // The last "</body>", in any letter case.
    std::size_t at = std::string_view::npos;
    constexpr std::string_view close = "</body>";
    // Searches backwards from the last place the tag fits: with 10 bytes of HTML, i starts at 3
    // and is lowered to 2 before its first use. HTML shorter than the tag skips the loop.
    for (std::size_t i = html.size() >= close.size() ? html.size() - close.size() + 1 : 0; i-- > 0;) {
        bool same = true;
        for (std::size_t k = 0; k < close.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(html[i + k])) == close[k];
        if (same) {
            at = i;
            break;
        }
    }
    std::string out;
    out.reserve(html.size() + script.size());
    // Without a closing body tag the script goes at the very end, so the page still reloads.
    if (at == std::string_view::npos) {
        out += html;
        out += script;
    } else {
        out += html.substr(0, at);
        out += script;
        out += html.substr(at);
    }
    return out;
}

// Diagnostics may contain markup characters, so they are escaped one at a time: "a<b" becomes
// "a&lt;b", and an ampersand added here is not escaped again.
std::string error_page(std::string_view diagnostic)
{
    std::string escaped;
    for (char c : diagnostic) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    // The page has no script of its own; its closing body tag gives with_reload_script a place for
    // one.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Verdel: the site did not build</title>\n"
           "<style>body{font:16px/1.5 system-ui,sans-serif;margin:2rem auto;max-width:60rem;padding:0 1rem}"
           "pre{background:#fbeaea;border-left:4px solid #b3261e;padding:1rem;overflow-x:auto;white-space:pre-wrap}</style>\n"
           "</head>\n<body>\n<h1>The site did not build</h1>\n<pre>"
        + escaped
        + "</pre>\n<p>This page goes back to the site by itself once the mistake is fixed.</p>\n</body>\n</html>\n";
}

// Goes by the extension alone, in any letter case: LOGO.PNG gives image/png. A missing or unknown
// extension gives application/octet-stream. The results are views of string literals, so they
// outlive the arguments.
std::string_view media_type(std::string_view file_name)
{
    // The count must match the rows: too small does not compile, and too large leaves empty pairs
    // at the end.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"txt", "text/plain; charset=utf-8"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"pdf", "application/pdf"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"wasm", "application/wasm"},
    }};
    auto ext = extension(file_name);
    if (!ext)
        return "application/octet-stream";
    std::string lower{*ext};
    // The cast matters because std::tolower is undefined for a negative char other than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto const& [suffix, type] : types)
        if (suffix == lower)
            return type;
    return "application/octet-stream";
}

}  // namespace verdel::dev

namespace verdel::dev {

// Adds to the lookup by name only for XML, where the root element tells an RSS or Atom feed from
// other documents. Whenever no root is found, the type from the name stands.
std::string_view media_type(std::string_view file_name, std::string_view bytes)
{
    std::string_view const type = media_type(file_name);
    if (type != "application/xml")
        return type;
    // Past the XML declaration, white space, comments and a doctype to the root element's name.
    std::size_t at = 0;
    // Each round goes to the next "<" and skips the markup there if it begins with "?" or "!". For
    // "<?xml version=\"1.0\"?><rss>" the first round skips the declaration and the second stops at
    // rss.
    while (at < bytes.size()) {
        at = bytes.find('<', at);
        if (at == std::string_view::npos || at + 1 >= bytes.size())
            return type;
        char const next = bytes[at + 1];
        if (next != '?' && next != '!')
            break;
        // A comment may contain ">", so it is skipped up to its own "-->".
        std::string_view const close = bytes.substr(at).starts_with("<!--") ? "-->" : ">";
        at = bytes.find(close, at);
        if (at == std::string_view::npos)
            return type;
        at += close.size();
    }
    // Reached when the bytes are empty or end right after skipped markup.
    if (at >= bytes.size())
        return type;
    std::string_view const root = bytes.substr(at + 1);
    // The name must be followed by a delimiter, so a root called rssx is not taken for rss. The
    // size test keeps the index in range; a prefixed name such as atom:feed does not match.
    auto names = [&](std::string_view name) {
        return root.starts_with(name) && root.size() > name.size()
            && (root[name.size()] == '>' || root[name.size()] == ' ' || root[name.size()] == '\n'
                || root[name.size()] == '\t' || root[name.size()] == '\r' || root[name.size()] == '/');
    };
    if (names("rss"))
        return "application/rss+xml";
    if (names("feed"))
        return "application/atom+xml";
    return type;
}

}  // namespace verdel::dev
