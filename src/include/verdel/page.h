// One content page: its front matter, its body as HTML, its URL and where it is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rux/deserialize.h"
#include "verdel/site_error.h"

namespace verdel {

struct PageMeta {
    std::string title;
    std::string layout;
    std::string description;
    std::optional<rux::StringMap> user_config;
};

struct Page {
    PageMeta data;
    std::optional<std::string> content;  // absent when the file has no body
    std::string url;                      // always starts with "/"
};

struct CompiledPage {
    Page page;
    std::string output_dir;  // receives the rendered page as index.html
};

struct PageAddress {
    std::string url;
    std::string output_dir;
};

// The URL and output directory of the content file at path, from the path alone; fails as
// compile_page does for a path without a stem or outside project.
[[nodiscard]] Result<PageAddress> page_address(std::string_view dist_dir, std::string const& path, std::string_view project);

// Compiles the content file at path, which lies inside project; dist_dir is the configuration's.
[[nodiscard]] Result<CompiledPage> compile_page(std::string_view dist_dir, std::string const& path, std::string_view project);

}  // namespace verdel

template <>
struct rux::Record<verdel::PageMeta> {
    static constexpr auto fields = std::tuple{
        rux::field("title", &verdel::PageMeta::title),
        rux::field("layout", &verdel::PageMeta::layout),
        rux::field("description", &verdel::PageMeta::description),
        rux::field("user_config", &verdel::PageMeta::user_config),
    };
};
