#include "verdel/page.h"

#include "pelta/epelta.h"
#include "pelta/html.h"
#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/gather.h"
#include "verdel/path.h"

namespace verdel {

namespace {

// A failure in a piece of the file (front matter or body), with its position moved into the file.
template <typename T>
Result<T> in_piece(std::string_view text, std::string_view piece, Result<T> result)
{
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
    Page page{TRY(std::move(meta)), std::nullopt, {}};
    if (split->body) {
        auto body = in_piece(text, *split->body, wrap(SourceKind::PeltaError, pelta::compile_markup(*split->body)));
        page.content = TRY(std::move(body));
        // Collection pages keep their content for the whole pass.
        page.content->shrink_to_fit();
    }
    return page;
}

Result<CompiledPage> compile_in_project(std::string_view dist_dir, std::string const& path, std::string_view project)
{
    std::string text = TRY(at_stage(Stage::Read, wrap(SourceKind::IoError, read_file(path))));
    CompiledPage compiled{TRY(with_text(text, at_stage(Stage::Parse, compile_content(text)))), {}};
    PageAddress address = TRY(page_address(dist_dir, path, project));
    compiled.page.url = std::move(address.url);
    compiled.output_dir = std::move(address.output_dir);
    return compiled;
}

}  // namespace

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

// Every failure names the page, so the author's tools can point at it.
Result<CompiledPage> compile_page(std::string_view dist_dir, std::string const& path, std::string_view project)
{
    return in_file([&] { return project_relative(path, project); }, compile_in_project(dist_dir, path, project));
}

Result<GatheredPage> gather_page(std::string_view dist_dir, std::string const& path, std::string_view project)
{
    CompiledPage compiled = TRY(compile_page(dist_dir, path, project));
    std::string layout = compiled.page.data.layout;
    return GatheredPage{page_value(std::move(compiled.page)), std::move(layout), std::move(compiled.output_dir)};
}

}  // namespace verdel
