// The template context of a page and its value tree. The site and data parts are the same for every
// page of a pass, so they are converted once and shared; only the page part is built per page.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/value.h"
#include "rux/error.h"
#include "rux/string_map.h"
#include "verdel/config.h"
#include "verdel/data_files.h"
#include "verdel/page.h"
#include "verdel/site_error.h"

namespace verdel {

// Value trees of the parts of a context. Rendering them through a layout is in verdel/render.h.
// The site tree from the configuration, an already converted collections object (or null) and
// the array of every published page (none: an empty one).
layout::ValuePtr site_value(SiteConfig const& config, layout::ValuePtr collections, layout::ValuePtr pages);
layout::ValuePtr page_value(Page&& page);
layout::ValuePtr data_value(std::optional<DataMap> const& data);

// The root object of a page's context, sharing the given site and data subtrees.
layout::ValuePtr context_value(layout::ValuePtr site, layout::ValuePtr page, layout::ValuePtr data);

}  // namespace verdel
