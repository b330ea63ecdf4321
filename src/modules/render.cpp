#include "verdel/render.h"

#include <optional>
#include <utility>

#include "layout/compile.h"
#include "layout/formatters.h"
#include "pelta/epelta.h"
#include "support/try.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

std::string layout_path(std::string_view project, std::string_view layout)
{
    std::string file_name{layout};
    file_name += ".layout";
    return join_path(join_path(project, "layouts"), file_name);
}

namespace {

// A render failure as the site reports it; one inside a called layout is located in that
// layout's file.
SiteError render_failure(layout::TemplateError const& failure)
{
    SiteError error = make_error(SourceKind::TemplateError, failure.message);
    error.stage = Stage::Render;
    error.position = failure.position;
    error.code = code_of(failure.code);
    error.subject = failure.subject;
    error.index = failure.index;
    // A recursion is shown where it was entered, not 64 calls down.
    if (!failure.origin.empty() && failure.code != layout::TemplateCode::CallTooDeep) {
        error.file = "layouts/" + failure.origin + ".layout";
        error.position = failure.origin_position;
    }
    return error;
}

// Reads the layout that page names; a layout that is not there is the fault of the page.
Result<std::string> read_layout(std::string const& file, std::string_view layout, std::string_view project,
                                std::string_view page_file)
{
    auto text = at_stage(Stage::Read, wrap(SourceKind::IoError, read_file(file)));
    if (!text) {
        if (path_exists(file))
            return in_file(project_relative(display_path(file), project), std::move(text));
        SiteError& error = text.error();
        error.code = ErrorCode::MissingLayout;
        error.subject = layout;
        // Placed on the page's "layout" entry; the page is read again only now that it failed.
        if (auto page = read_file(std::string{page_file})) {
            if (auto split = pelta::split_content(*page)) {
                auto start =
                    support::position_at(*page, static_cast<std::size_t>(split->front_matter.data() - page->data()));
                error.position = moved_into(entry_position(split->front_matter, "layout"), start);
            }
            error.text = std::make_shared<std::string const>(std::move(*page));
        }
        return in_file(project_relative(std::string{page_file}, project), std::move(text));
    }
    return text;
}

}  // namespace

bool layouts_read_content_elsewhere(std::string_view project)
{
    std::string const directory = join_path(project, "layouts");
    if (!path_exists(directory))
        return false;
    bool elsewhere = false;
    auto walked =
        walk_tree(directory, WalkOptions{.follow_links = true}, [&](WalkEntry const& entry) -> SysResult<WalkStep> {
            if (entry.type == FileKind::Directory || !entry.path.ends_with(".layout"))
                return WalkStep::Next;
            auto text = read_file(std::string{entry.path});
            if (!text) {
                elsewhere = true;
                return WalkStep::Stop;
            }
            auto compiled = layout::compile(*text);
            elsewhere = !compiled || layout::reads_member_elsewhere(*compiled, "content", "page");
            return elsewhere ? WalkStep::Stop : WalkStep::Next;
        });
    return elsewhere || !walked;
}

layout::TemplateSource layout_source(std::string_view project)
{
    return [project = std::string{project}](std::string_view name) -> layout::Result<std::optional<std::string>> {
        if (!is_plain_relative(name))
            return std::nullopt;
        std::string const path = layout_path(project, name);
        if (!path_exists(path))
            return std::nullopt;
        // A layout that is there but cannot be read says why, as the page's own layout would.
        auto text = read_file(path);
        if (!text)
            return std::unexpected(layout::TemplateError{system_error(SourceKind::IoError, text.error()).message});
        return std::optional<std::string>{std::move(*text)};
    };
}

std::string const* TextPool::intern(std::string_view text)
{
    auto found = texts.find(text);
    if (found == texts.end())
        found = texts.emplace(text).first;
    return &*found;
}

std::size_t HeldPage::size() const
{
    std::size_t total = m_text.size();
    for (std::string_view const part : m_parts)
        total += part.size();
    return total;
}

std::string_view HeldPage::bytes(std::string& scratch) const
{
    if (m_parts.empty())
        return m_text;
    scratch.clear();
    scratch.reserve(size());
    for (std::string_view const part : m_parts)
        scratch += part;
    return scratch;
}

namespace {

// Strings at least this long are held by reference; a shorter one costs less as part of the text
// around it.
constexpr std::size_t piece_threshold = 16;

}  // namespace

PageRenderer::PageRenderer(layout::TemplateSource source, std::atomic<bool> const* cancel)
    : m_source(std::move(source)), m_cancel(cancel), m_pool(std::make_shared<TextPool>())
{}

layout::Result<void> PageRenderer::print(layout::Value const& value, std::string& out)
{
    // A printed string is a node of the page's tree, which the held page keeps alive.
    // Only what goes straight into the page can be a piece; a chain's formatters print elsewhere.
    std::optional<std::string_view> const text = layout::text_of(value);
    if (!text)
        return layout::print_unescaped(value, out);
    if (m_form == Form::Nothing && &out == &m_scratch)
        return {};
    if (text->size() < piece_threshold || &out != &m_scratch || m_form == Form::Text) {
        out += *text;  // as print_unescaped prints a string, without the call
        return {};
    }
    m_pieces.push_back(Piece{out.size(), *text});
    return {};
}

Result<HeldPage> PageRenderer::render(std::string const& name, std::string_view text, layout::ValuePtr context,
                                      Form form)
{
    auto found = m_layouts.find(name);
    if (found == m_layouts.end() || found->second->text != text) {
        layout::Template compiled = TRY(at_stage(Stage::Parse, wrap(SourceKind::TemplateError, layout::compile(text))));
        auto fresh = std::make_unique<Compiled>(Compiled{std::string{text}, {}});
        auto printer = [this](layout::Value const& value, std::string& out) { return print(value, out); };
        layout::add_standard_formatters(fresh->registry);
        fresh->registry.add_formatter("unescaped", printer);
        fresh->registry.set_default_printer(
            layout::Printer{[](void* self, layout::Value const& value, std::string& out) {
                                return static_cast<PageRenderer*>(self)->print(value, out);
                            },
                            this});
        fresh->registry.set_template_source(m_source);
        fresh->registry.set_cancel(m_cancel);
        fresh->registry.add_template(name, std::move(compiled));
        found = m_layouts.insert_or_assign(name, std::move(fresh)).first;
    }
    m_scratch.clear();
    m_pieces.clear();
    m_form = form;
    if (auto rendered = found->second->registry.render(name, context, m_scratch); !rendered)
        return std::unexpected(render_failure(rendered.error()));

    HeldPage page;
    if (form == Form::Nothing)
        return page;
    if (form == Form::Text) {
        page.m_text = m_scratch;
        return page;
    }
    page.m_parts.reserve(2 * m_pieces.size() + 1);
    std::string_view const rendered = m_scratch;
    std::size_t done = 0;
    for (Piece const& piece : m_pieces) {
        if (piece.at > done)
            page.m_parts.push_back(*m_pool->intern(rendered.substr(done, piece.at - done)));
        page.m_parts.push_back(piece.text);
        done = piece.at;
    }
    if (done < rendered.size())
        page.m_parts.push_back(*m_pool->intern(rendered.substr(done)));
    if (!m_pieces.empty())
        page.m_tree = std::move(context);
    page.m_pool = m_pool;
    // Room kept for one huge page (a listing of the whole site) would be wasted on the rest.
    if (m_scratch.capacity() > (std::size_t{1} << 20))
        std::string().swap(m_scratch);
    return page;
}

Result<HeldPage> PageRenderer::render_layout_of(std::string_view project, std::string const& layout,
                                                std::string_view page_file, layout::ValuePtr context, Form form)
{
    std::string file = layout_path(project, layout);
    std::string text = TRY(read_layout(file, layout, project, page_file));
    auto rendered = render(layout, text, std::move(context), form);
    if (!rendered) {
        // Text kept is the text of the file named: a failure inside a called layout names that one.
        if (rendered.error().file.empty())
            rendered = with_text(text, std::move(rendered));
        rendered.error().page = project_relative(std::string{page_file}, project);
    }
    return in_file([&] { return project_relative(display_path(file), project); }, std::move(rendered));
}

}  // namespace verdel
