// What check says about a page's text beyond the build's one error: every stray special character
// of a body that fails, each located at the character itself, and warnings for Markdown habits
// that build but do not mean what they say.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/diagnostic.h"
#include "verdel/site_error.h"

namespace verdel::dev {

struct PageLint {
    std::vector<Diagnostic> diagnostics;  // the strays in file order, then what is left
    std::vector<std::size_t> strays;  // the offsets of the stray characters in the file
};

// For a page whose body failed to compile with error: the diagnostics shown in its place. None
// when the failure lies outside the body or no stray character explains it, so error is shown
// as it stands.
std::optional<PageLint> lint_page_failure(SiteError const& error, std::string_view project);

// The Markdown-habit warnings of a page (file as the site names it, text its whole text): none
// when the page's front matter says "markdown_warnings" >~< "off".
std::vector<Diagnostic> habit_warnings(std::string const& file, std::string_view text);
// Whether habit_warnings can find anything in the text: a quick look that names nothing.
bool may_warn_of_habits(std::string_view text);

}  // namespace verdel::dev
