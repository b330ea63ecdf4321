#include "verdel/page.h"

#include "pelta/epelta.h"
#include "pelta/html.h"
#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

namespace {

// The front matter is mapped before the body is compiled, so a bad front matter is reported first.
Result<Page> compile_content(std::string_view text)
{
    auto split = wrap(SourceKind::PeltaError, pelta::split_content(text));
    if (!split)
        return std::unexpected(std::move(split).error());
    // Front-matter failures keep the configuration language's message, behind the page prefix.
    Page page{TRY(wrap(SourceKind::PeltaError, page_meta_from_str(split->front_matter))), std::nullopt, {}};
    if (split->body) {
        page.content = TRY(wrap(SourceKind::PeltaError, pelta::compile_markup(*split->body)));
        // Collection pages keep their content for the whole pass.
        page.content->shrink_to_fit();
    }
    return page;
}

}  // namespace

Result<CompiledPage> compile_page(std::string_view dist_dir, std::string const& path, std::string_view project)
{
    std::string text = TRY(read_file(path));
    CompiledPage compiled{TRY(compile_content(text)), {}};

    auto stem = file_stem(path);
    if (!stem || !is_valid_utf8(*stem))
        return fail("Could not get file stem.");

    auto parent = parent_path(path);
    auto relative = parent ? strip_path_prefix(*parent, project) : std::nullopt;
    if (!relative)
        return fail(SourceKind::PathPrefixError, "prefix not found");

    std::string output = join_path(project, dist_dir);
    if (relative->empty() && *stem == "index") {
        compiled.page.url = "/";
    } else {
        compiled.page.url = join_path("/", *relative);
        append_path(compiled.page.url, *stem);
        append_path(output, *relative);
        append_path(output, *stem);
    }
    compiled.output_dir = std::move(output);
    return compiled;
}

}  // namespace verdel
