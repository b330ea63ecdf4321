/*
 * Turns one content file into a page: its text is read, split into front matter and body, and
 * compiled, then an address is worked out from the permalink or, without one, from the file's
 * place in the project. A failure at a step ends the work and is returned with its stage or its
 * position in the file where these are known. When a page is gathered, its strings are packed into
 * one shared, immutable record whose node tree points into the record's own buffer, so the
 * compiled page can be dropped afterwards.
 */
#include "verdel/page.h"

#include <algorithm>
#include <vector>

#include "pelta/epelta.h"
#include "pelta/html.h"
#include "support/try.h"
#include "verdel/context.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

namespace {

// A failure in a piece of the file (front matter or body), with its position moved into the file.
template <typename T>
Result<T> in_piece(std::string_view text, std::string_view piece, Result<T> result)
{
    // The piece must be a view into the text itself, not a copy, because its offset is found by
    // subtracting the two data pointers.
    if (!result.has_value())
        result.error().position = moved_into(
            result.error().position, support::position_at(text, static_cast<std::size_t>(piece.data() - text.data())));
    return result;
}

// The front matter is mapped before the body is compiled, so a bad front matter is reported first.
Result<Page> compile_content(std::string_view text)
{
    auto split = wrap(SourceKind::PeltaError, pelta::split_content(text));
    if (!split)
        return std::unexpected(std::move(split).error());
    // Front-matter failures keep the configuration language's message, behind the page prefix.
    auto meta =
        in_piece(text, split->front_matter, wrap(SourceKind::PeltaError, page_meta_from_str(split->front_matter)));
    if (!meta) {
        SiteError& error = meta.error();
        // A missing field is placed on the separator that ends the front matter (line 1 without one).
        if (!error.position.known()) {
            // The separator begins where the front matter stops: a front matter at offset 4 with
            // 20 bytes gives offset 24. The column is then zeroed, so the position carries the
            // line alone, as it does without a separator.
            std::size_t const end =
                static_cast<std::size_t>(split->front_matter.data() - text.data()) + split->front_matter.size();
            error.position = split->body ? support::position_at(text, end) : support::TextPosition{1, 0};
            if (error.position.known() && split->body)
                error.position.column = 0;
        }
        // Without a separator the body is read as front matter, and fails there.
        if (!split->body && error.code == ErrorCode::UnexpectedCharacter)
            error.code = ErrorCode::MissingSeparator;
    }
    // The URL stays empty here, and the content stays absent when there is no body;
    // compile_in_project fills in the URL once the address is known.
    Page page{TRY(std::move(meta)), std::nullopt, {}};
    if (split->body) {
        auto body = in_piece(text, *split->body, wrap(SourceKind::PeltaError, pelta::compile_markup(*split->body)));
        page.content = TRY(std::move(body));
    }
    return page;
}

Result<CompiledPage> compile_in_project(std::string_view dist_dir, std::string const& path, std::string_view project,
                                        PageTextSink const* sink)
{
    std::string text = TRY(at_stage(Stage::Read, wrap(SourceKind::IoError, read_file(path))));
    // The sink gets the text before it is parsed, so it also sees the text of a page that then
    // fails to compile.
    if (sink)
        (*sink)(path, text);
    CompiledPage compiled{TRY(with_text(text, at_stage(Stage::Parse, compile_content(text)))), {}};
    // A reference into the compiled page, so the page has to stay in place until the address has
    // been computed.
    std::optional<std::string> const& permalink = compiled.page.data.permalink;
    PageAddress address =
        TRY(permalink ? permalink_address(dist_dir, *permalink, project, path) : page_address(dist_dir, path, project));
    compiled.page.url = std::move(address.url);
    compiled.output_dir = std::move(address.output_dir);
    compiled.file_name = std::move(address.file_name);
    return compiled;
}

}  // namespace

// For the project "site" and dist directory "dist", "site/notes/a.md" gets the URL "/notes/a" and
// the output directory "site/dist/notes/a". Only an index at the project's root maps to "/" and to
// the dist directory itself; "site/notes/index.md" becomes "/notes/index".
Result<PageAddress> page_address(std::string_view dist_dir, std::string const& path, std::string_view project)
{
    auto stem = file_stem(path);
    if (!stem || !is_valid_utf8(*stem))
        return fail("Could not get file stem.");

    auto parent = parent_path(path);
    auto relative = parent ? relative_within(*parent, project) : std::nullopt;
    if (!relative)
        return fail(SourceKind::PathPrefixError, "prefix not found");

    PageAddress address{{}, join_path(project, dist_dir)};
    if (relative->empty() && *stem == "index") {
        address.url = "/";
    } else {
        address.url = join_path("/", *relative);
        append_path(address.url, *stem);
        append_path(address.output_dir, *relative);
        append_path(address.output_dir, *stem);
    }
    return address;
}

std::string_view output_file_name(std::string_view permalink)
{
    // Without a "/", rfind gives npos, and adding 1 wraps to 0, so the whole permalink is the
    // name. "/feed.xml" gives "feed.xml", while "/notes/" leaves nothing after the slash and gives
    // "index.html".
    std::string_view const name = permalink.substr(permalink.rfind('/') + 1);
    return name.empty() ? std::string_view{"index.html"} : name;
}

Result<PageAddress> permalink_address(std::string_view dist_dir, std::string_view permalink, std::string_view project,
                                      std::string_view page)
{
    // Plain names after the leading "/"; only the last part may be empty, for a trailing "/".
    std::string_view names = permalink.substr(permalink.empty() ? 0 : 1);
    // One slash at most is dropped, so "/a//" still ends in an empty part when the names are
    // checked below.
    if (names.ends_with('/'))
        names.remove_suffix(1);
    // The first character was cut off unseen above, so it is checked here. "/" is let through
    // separately because it leaves no names to check.
    bool const plain = permalink.starts_with('/') && permalink.find('\0') == std::string_view::npos
        && (permalink == "/" || is_plain_relative(names));
    if (!plain)
        return at_stage(Stage::Place,
                        Result<PageAddress>{fail("Refusing to write the page \"" + display_path(page)
                                                 + "\": its permalink \"" + display_path(permalink)
                                                 + "\" must start with \"/\" and name no empty, \".\" or \"..\" part. "
                                                   "Write it as \"/feed.xml\" or \"/notes/\".")});
    PageAddress address{std::string{permalink}, join_path(project, dist_dir)};
    // The directory the file goes in: all the names, for a trailing "/".
    std::optional<std::string_view> directory = permalink.ends_with('/') ? names : parent_path(names);
    // "/notes/" goes into "notes" below the dist directory and "/a/b.xml" into "a"; "/feed.xml"
    // has no directory part and lands in the dist directory itself.
    if (directory && !directory->empty())
        append_path(address.output_dir, *directory);
    address.file_name = output_file_name(permalink);
    return address;
}

// Every failure names the page, so the author's tools can point at it.
Result<CompiledPage> compile_page(std::string_view dist_dir, std::string const& path, std::string_view project,
                                  PageTextSink const* sink)
{
    return in_file([&] { return project_relative(path, project); }, compile_in_project(dist_dir, path, project, sink));
}

Result<PagePtr> gather_page(std::string_view dist_dir, std::string const& path, std::string_view project,
                            PageTextSink const* sink)
{
    CompiledPage compiled = TRY(compile_page(dist_dir, path, project, sink));
    return PageRecord::make(std::move(compiled.page), compiled.output_dir);
}

namespace {

// The keys of every page record and of its data member, sorted.
std::string const page_keys[] = {"content", "data", "url"};
// The order fixes the slots of m_data: 0 is the description, 1 the layout, 2 the title and 3 the
// user configuration. The constructor and without_content use these numbers directly, so a new key
// means renumbering both.
std::string const data_keys[] = {"description", "layout", "title", "user_config"};

}  // namespace

// The strings a record copies into its text, and what it takes as it is.
struct PageRecord::Fields {
    // These views are borrowed, and what they point at must live until the constructor has copied
    // it.
    std::string_view title;
    std::string_view layout;
    std::string_view description;
    std::string_view url;
    // Absent means the page has no body, which is kept apart from a body that is empty.
    std::optional<std::string_view> content;
    std::string_view output_dir;
    std::string_view permalink;
    layout::Object const* user_config = nullptr;  // none: null
    bool draft = false;
};

PageRecord::PageRecord(Fields const& fields) : m_draft(fields.draft)
{
    // Every string passed to keep must be counted here, since keep does no bounds check and would
    // write past the buffer.
    std::size_t const size = fields.title.size() + fields.layout.size() + fields.description.size() + fields.url.size()
        + (fields.content ? fields.content->size() : 0) + fields.output_dir.size() + fields.permalink.size();
    m_text = std::make_unique_for_overwrite<char[]>(size);
    char* next = m_text.get();
    auto keep = [&next](std::string_view text) {
        std::string_view const kept{next, text.size()};
        next = std::copy(text.begin(), text.end(), next);
        return kept;
    };
    if (fields.content)
        m_content = keep(*fields.content);
    m_layout = keep(fields.layout);
    m_output_dir = keep(fields.output_dir);
    m_permalink = keep(fields.permalink);

    m_data[0].node = keep(fields.description);
    // Shares the bytes already kept for m_layout, so the layout is stored and counted once.
    m_data[1].node = m_layout;
    m_data[2].node = keep(fields.title);
    if (fields.user_config)
        m_data[3].node = *fields.user_config;
    if (m_content)
        m_members[0].node = *m_content;
    // Built from the inside out: the data record fills the slot of "data" in page_keys, and the
    // page record then becomes the root node.
    m_members[1].node = layout::Record{data_keys, m_data};
    m_members[2].node = keep(fields.url);
    m_node.node = layout::Record{page_keys, m_members};
}

PagePtr PageRecord::make(Page&& page, std::string_view output_dir)
{
    std::optional<layout::Object> user_config;
    if (page.data.user_config) {
        user_config.emplace();
        user_config->reserve(page.data.user_config->size());
        // Values are moved out of the page but keys are copied. The end hint saves a search when
        // the keys arrive in order.
        for (auto& [key, text] : *page.data.user_config)
            user_config->emplace_hint(user_config->end(), key, layout::make_value(std::move(text)));
    }
    std::optional<std::string_view> content;
    if (page.content)
        content = *page.content;
    // An absent permalink is stored as an empty one, so the record does not tell the two apart.
    Fields const fields{page.data.title,
                        page.data.layout,
                        page.data.description,
                        page.url,
                        content,
                        output_dir,
                        page.data.permalink ? std::string_view{*page.data.permalink} : std::string_view{},
                        user_config ? &*user_config : nullptr,
                        page.data.draft};
    return std::make_shared<PageRecord const>(fields);
}

PagePtr PageRecord::without_content() const
{
    // The strings are read back from their slots and copied into a new buffer without the content,
    // so the result does not depend on this record staying alive.
    Fields const fields{std::get<std::string_view>(m_data[2].node),
                        m_layout,
                        std::get<std::string_view>(m_data[0].node),
                        std::get<std::string_view>(m_members[2].node),
                        std::nullopt,
                        m_output_dir,
                        m_permalink,
                        std::get_if<layout::Object>(&m_data[3].node),
                        m_draft};
    return std::make_shared<PageRecord const>(fields);
}

}  // namespace verdel
