// The site configuration: config.rux at the top of a project, read afresh by every command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rux/deserialize.h"
#include "verdel/site_error.h"

namespace verdel {

struct SiteConfig {
    std::string dist_dir;
    std::optional<std::vector<std::string>> copy_files;
    std::optional<std::vector<std::string>> iter_content;
    std::optional<rux::StringMap> user_config;
};

// Reads project/config.rux; "I/O error: " when it cannot be read, "RUX error: " when it does not map.
[[nodiscard]] Result<SiteConfig> load_site_config(std::string_view project);

}  // namespace verdel

template <>
struct rux::Record<verdel::SiteConfig> {
    static constexpr auto fields = std::tuple{
        rux::field("dist_dir", &verdel::SiteConfig::dist_dir),
        rux::field("copy_files", &verdel::SiteConfig::copy_files),
        rux::field("iter_content", &verdel::SiteConfig::iter_content),
        rux::field("user_config", &verdel::SiteConfig::user_config),
    };
};
