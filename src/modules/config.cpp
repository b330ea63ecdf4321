#include "verdel/config.h"

#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

Result<SiteConfig> load_site_config(std::string_view project)
{
    std::string text = TRY(wrap(SourceKind::IoError, read_file(join_path(project, "config.rux"))));
    return wrap(SourceKind::RuxError, rux::from_str<SiteConfig>(text));
}

}  // namespace verdel
