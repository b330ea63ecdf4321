// The iter_content collections: the pages found directly in each named directory, compiled once
// for the whole pass.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "layout/value.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/page.h"

namespace verdel {

class PassLog;

// Pages compiled for a collection, by path, so the content walk need not compile them again.
using PageCache = std::unordered_map<std::string, GatheredPage>;

// Whether an entry listed in an iter_content directory is a collection page; entries without a
// usable extension fail the pass, pages or not.
[[nodiscard]] Result<bool> is_collection_page(std::string const& path, FileKind type);

// The collections as a value tree (null when the configuration names none), drafts in them or
// not; every page compiled on the way lands in cache. Failures go to log; the tree holds the
// pages that compiled.
[[nodiscard]] layout::ValuePtr gather_collections(std::string_view project, SiteConfig const& config, PageCache& cache,
                                                  Drafts drafts, PassLog& log);

}  // namespace verdel
