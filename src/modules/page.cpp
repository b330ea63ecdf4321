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
    std::optional<std::string> const& permalink = compiled.page.data.permalink;
    PageAddress address =
        TRY(permalink ? permalink_address(dist_dir, *permalink, project, path) : page_address(dist_dir, path, project));
    compiled.page.url = std::move(address.url);
    compiled.output_dir = std::move(address.output_dir);
    compiled.file_name = std::move(address.file_name);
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

std::string_view output_file_name(std::string_view permalink)
{
    std::string_view const name = permalink.substr(permalink.rfind('/') + 1);
    return name.empty() ? std::string_view{"index.html"} : name;
}

Result<PageAddress> permalink_address(std::string_view dist_dir, std::string_view permalink, std::string_view project,
                                      std::string_view page)
{
    // Plain names after the leading "/"; only the last part may be empty, for a trailing "/".
    std::string_view names = permalink.substr(permalink.empty() ? 0 : 1);
    if (names.ends_with('/'))
        names.remove_suffix(1);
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
    if (directory && !directory->empty())
        append_path(address.output_dir, *directory);
    address.file_name = output_file_name(permalink);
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
    bool const draft = compiled.page.data.draft;
    std::string permalink = compiled.page.data.permalink.value_or(std::string{});
    return GatheredPage{page_value(std::move(compiled.page)), std::move(layout), std::move(compiled.output_dir),
                        std::move(permalink), draft};
}

}  // namespace verdel
