/*
 * Builds the tree of values a layout is rendered with: a top object holding data, page and site.
 * The caller makes the parts with site_value, page_value and data_value, then joins them with
 * context_value. An absent optional becomes a null value under its key, so the key itself is still
 * there.
 */
#include "verdel/context.h"

#include <utility>

namespace verdel {

namespace {

using layout::make_value;
using layout::null_value;
using layout::ValuePtr;

// An absent list gives null and an empty list gives an empty array, so the two stay distinct.
ValuePtr string_list(std::optional<std::vector<std::string>> const& list)
{
    if (!list)
        return null_value();
    layout::Array array;
    array.reserve(list->size());
    for (auto const& text : *list)
        array.push_back(make_value(text));
    return make_value(std::move(array));
}

ValuePtr string_map(rux::StringMap const& map)
{
    layout::Object object;
    object.reserve(map.size());
    for (auto const& [key, text] : map)
        object.emplace_hint(object.end(), key, make_value(text));
    return make_value(std::move(object));
}

ValuePtr optional_map(std::optional<rux::StringMap> const& map) { return map ? string_map(*map) : null_value(); }

}  // namespace

// A null pages is replaced by an empty array.
ValuePtr site_value(SiteConfig const& config, ValuePtr collections, ValuePtr pages)
{
    layout::Object config_object;
    config_object.emplace("copy_files", string_list(config.copy_files));
    config_object.emplace("dist_dir", make_value(config.dist_dir));
    // These are the configured strings; the key of the same name directly on site holds the
    // collections instead.
    config_object.emplace("iter_content", string_list(config.iter_content));
    config_object.emplace("user_config", optional_map(config.user_config));

    layout::Object object;
    object.emplace("config", make_value(std::move(config_object)));
    object.emplace("iter_content", std::move(collections));
    // Lookup messages list the site's keys as they were before it had pages.
    object.emplace("pages", pages ? std::move(pages) : make_value(layout::Array{}));
    object.unlist("pages");
    return make_value(std::move(object));
}

// The page is moved into its record, so the caller must not use it afterwards.
ValuePtr page_value(Page&& page) { return value_of(PageRecord::make(std::move(page))); }

// Each stem maps to an object with the one key items: a file nav.rux with two items becomes
// data.nav.items, an array of two objects.
ValuePtr data_value(std::optional<DataMap> const& data)
{
    if (!data)
        return null_value();
    layout::Object object;
    for (auto const& [stem, file] : *data) {
        layout::Array items;
        items.reserve(file.items.size());
        for (auto const& item : file.items)
            items.push_back(string_map(item));
        layout::Object file_object;
        file_object.emplace("items", make_value(std::move(items)));
        object.emplace_hint(object.end(), stem, make_value(std::move(file_object)));
    }
    return make_value(std::move(object));
}

ValuePtr context_value(ValuePtr site, ValuePtr page, ValuePtr data)
{
    layout::Object object;
    object.emplace("data", std::move(data));
    object.emplace("page", std::move(page));
    object.emplace("site", std::move(site));
    return make_value(std::move(object));
}

}  // namespace verdel
