// The build driver: the site pass over the disk, stopping at the first failure.
#include "verdel/build.h"

#include <vector>

#include "verdel/site_pass.h"
#include "verdel/target.h"

namespace verdel {

Result<std::size_t> build_project(std::string_view project)
{
    auto disk = disk_target();
    PassReport report = run_site_pass(project, *disk);
    std::size_t const count = report.pages.size();
    keep_until_exit(std::move(report.pages));
    if (!report.failures.empty())
        return std::unexpected(std::move(report.failures.front().error));
    return count;
}

}  // namespace verdel
