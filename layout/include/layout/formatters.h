// The formatters a layout names after a bar ({ page.title | escape }): escaping for HTML, XML,
// URLs and JSON, plain text from HTML, dates, case and counts. Each is a plain function that
// appends to out and leaves out as it was when it fails; none keeps anything between calls.
#pragma once

#include "layout/error.h"
#include "layout/render.h"
#include "layout/value.h"

#include <span>
#include <string>
#include <string_view>

namespace layout {

using FormatterFunction = Result<void> (*)(Value const& value, std::string& out);

struct NamedFormatter {
    std::string_view name;
    FormatterFunction format;
};

// Every standard formatter by name, in byte order of the names.
[[nodiscard]] std::span<NamedFormatter const> standard_formatters();

// Registers every standard formatter; a formatter registered later under the same name wins.
void add_standard_formatters(Registry& registry);

}  // namespace layout
