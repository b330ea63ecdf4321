// The site configuration: config.rux at the top of a project, read afresh by every command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rux/error.h"
#include "rux/string_map.h"
#include "verdel/site_error.h"

namespace verdel {

struct SiteConfig {
    std::string dist_dir;
    std::optional<std::vector<std::string>> copy_files;
    std::optional<std::vector<std::string>> iter_content;
    std::optional<rux::StringMap> user_config;
};

// Fills the record from configuration text; fails with the configuration language's error.
[[nodiscard]] rux::Result<SiteConfig> site_config_from_str(std::string_view text);

// Where the value of key starts in configuration text, or the string element of its list;
// unknown when the text gives no such value. For messages: it reads the text again.
[[nodiscard]] support::TextPosition entry_position(std::string_view text, std::string_view key,
                                                   std::optional<std::size_t> element = std::nullopt);

// Reads project/config.rux; "I/O error: " when it cannot be read, "RUX error: " when it does not map.
[[nodiscard]] Result<SiteConfig> load_site_config(std::string_view project);

}  // namespace verdel
