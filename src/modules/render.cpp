#include "verdel/render.h"

#include <optional>
#include <utility>

#include "layout/compile.h"
#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

namespace {

// A relative path made of ordinary names only.
bool is_layout_name(std::string_view name)
{
    while (true) {
        std::size_t const slash = name.find('/');
        std::string_view const part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        name.remove_prefix(slash + 1);
    }
}

}  // namespace

std::string layout_path(std::string_view project, std::string_view layout)
{
    std::string file_name{layout};
    file_name += ".layout";
    return join_path(join_path(project, "layouts"), file_name);
}

layout::TemplateSource layout_source(std::string_view project)
{
    return [project = std::string{project}](std::string_view name) -> layout::Result<std::optional<std::string>> {
        if (!is_layout_name(name))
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

Result<void> render_page_into(std::string const& name, std::string_view text, layout::ValuePtr const& context, std::string& out,
                              layout::TemplateSource source)
{
    layout::Registry registry;
    registry.add_formatter("unescaped", layout::print_unescaped);
    registry.set_default_formatter(layout::print_unescaped);
    registry.set_template_source(std::move(source));
    registry.add_template(name, TRY(wrap(SourceKind::TemplateError, layout::compile(text))));
    auto rendered = registry.render(name, context, out);
    if (rendered || rendered.error().origin.empty())
        return wrap(SourceKind::TemplateError, std::move(rendered));
    // A failure inside a called layout is located in that layout's file.
    SiteError error = make_error(SourceKind::TemplateError, rendered.error().message);
    error.file = "layouts/" + rendered.error().origin + ".layout";
    error.position = rendered.error().origin_position;
    return std::unexpected(std::move(error));
}

Result<std::string> render_page(std::string const& name, std::string_view text, layout::ValuePtr const& context,
                                layout::TemplateSource source)
{
    std::string out;
    TRY_VOID(render_page_into(name, text, context, out, std::move(source)));
    return out;
}

Result<void> render_with_layout(std::string_view project, std::string const& layout, std::string_view page_file,
                                layout::ValuePtr const& context, std::string& out,
                                layout::TemplateSource const& source)
{
    std::string file = layout_path(project, layout);
    auto text = wrap(SourceKind::IoError, read_file(file));
    if (!text) {
        // A layout that is not there is the fault of the page that names it.
        std::string named = project_relative(path_exists(file) ? display_path(file) : std::string{page_file}, project);
        return in_file(named, Result<void>{std::unexpected(std::move(text).error())});
    }
    return in_file([&] { return project_relative(display_path(file), project); },
                   render_page_into(layout, *text, context, out, source));
}

}  // namespace verdel
