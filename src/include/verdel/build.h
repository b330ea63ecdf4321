// The build driver: the site pass written to the disk, as verdel build and verdel test run it.
#pragma once

#include <cstddef>
#include <string_view>

#include "verdel/site_error.h"

namespace verdel {

// Builds project into its output directory; the number of pages written.
[[nodiscard]] Result<std::size_t> build_project(std::string_view project);

}  // namespace verdel
