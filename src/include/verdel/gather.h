// The gathering pass: every page of a project compiled and rendered, in content-walk order.
// It writes nothing; build and test hand the result on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verdel/config.h"
#include "verdel/context.h"
#include "verdel/site_error.h"

namespace verdel {

struct RenderedPage {
    std::string html;
    std::string output_dir;
};

[[nodiscard]] Result<std::vector<RenderedPage>> gather_site(std::string_view project);

// The collections of the iter_content directories; absent when the configuration names none.
[[nodiscard]] Result<std::optional<Collections>> gather_collections(std::string_view project, SiteConfig const& config);

// The paths of all content pages below project, in walk order.
[[nodiscard]] Result<std::vector<std::string>> find_content_pages(std::string_view project);

// The data files below project/data keyed by stem; absent when nothing exists at data.
[[nodiscard]] Result<std::optional<DataMap>> gather_data(std::string_view project);

}  // namespace verdel
