#include "verdel/config.h"

#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

Result<SiteConfig> load_site_config(std::string_view project)
{
    auto text = in_file("config.rux", wrap(SourceKind::IoError, read_file(join_path(project, "config.rux"))));
    if (!text)
        return std::unexpected(std::move(text).error());
    return in_file("config.rux", wrap(SourceKind::RuxError, rux::from_str<SiteConfig>(*text)));
}

}  // namespace verdel
