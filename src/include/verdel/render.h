// Rendering a page's value tree through its layout. Each render sets up a fresh engine; the
// layouts a layout calls by name are read from the project's layouts directory during that
// render, at most once each, and dropped with it.
#pragma once

#include <string>
#include <string_view>

#include "layout/render.h"
#include "layout/value.h"
#include "verdel/site_error.h"

namespace verdel {

// The layout file of a page whose front matter names layout.
std::string layout_path(std::string_view project, std::string_view layout);

// Serves calls to other layouts from layouts/NAME.layout below project. A name with an empty,
// "." or ".." part names no layout, so a call cannot reach outside the layouts directory.
layout::TemplateSource layout_source(std::string_view project);

// Renders the layout text registered as name with a fresh engine; failures are "Templating error: ".
// Calls to names other than name go to source, if one is given.
[[nodiscard]] Result<std::string> render_page(std::string const& name, std::string_view text, layout::ValuePtr const& context,
                                              layout::TemplateSource source = {});
// The same, appending to out; on failure out is left as it was.
[[nodiscard]] Result<void> render_page_into(std::string const& name, std::string_view text, layout::ValuePtr const& context,
                                            std::string& out, layout::TemplateSource source = {});

// Reads the layout that page names and renders it with context, appending to out; calls to other
// layouts go to source. Failures name
// the layout file, or page_file when the layout does not exist.
[[nodiscard]] Result<void> render_with_layout(std::string_view project, std::string const& layout, std::string_view page_file,
                                              layout::ValuePtr const& context, std::string& out,
                                              layout::TemplateSource const& source);

}  // namespace verdel
