// Everything Verdel writes to or removes from the file system: build (build.cpp) and clean of a
// project.
#pragma once

#include <string>
#include <string_view>

#include "verdel/site_error.h"

namespace verdel {

// Gathers the site, writes every page as index.html, then copies the copy_files entries.
[[nodiscard]] Result<void> build_project(std::string_view project);

// Removes the output directory (only the link, when it is a link).
[[nodiscard]] Result<void> clean_project(std::string_view project);

// Copies the copy_files entry from into the directory to, never overwriting; failures are
// "Filesystem error: " SiteErrors.
[[nodiscard]] Result<void> copy_entry(std::string const& from, std::string const& to);

}  // namespace verdel
