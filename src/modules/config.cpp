/*
 * Reads a project's config.rux into a SiteConfig, and finds the place of a single entry in such a
 * text. Loading goes through site_config_from_str, whereas entry_position makes its own pass over
 * the text and keeps none of the values.
 */
#include "verdel/config.h"

#include "rux/deserialize.h"
#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

rux::Result<SiteConfig> site_config_from_str(std::string_view text)
{
    rux::Reader reader = TRY(rux::Reader::from_str(text));
    SiteConfig config;
    // Held apart as an optional so that rux::required can turn a missing key into an error; the
    // other three settings may stay unset.
    std::optional<std::string> dist_dir;
    while (std::optional<std::string_view> key = reader.next_key()) {
        if (*key == "dist_dir")
            TRY_VOID(reader.read(dist_dir));
        else if (*key == "copy_files")
            TRY_VOID(reader.read(config.copy_files));
        else if (*key == "iter_content")
            TRY_VOID(reader.read(config.iter_content));
        else if (*key == "user_config")
            TRY_VOID(reader.read(config.user_config));
        else
            TRY_VOID(reader.skip());
    }
    config.dist_dir = TRY(rux::required(std::move(dist_dir), "dist_dir"));
    return config;
}

support::TextPosition entry_position(std::string_view text, std::string_view key, std::optional<std::size_t> element)
{
    auto reader = rux::Reader::from_str(text);
    if (!reader)
        return {};
    while (std::optional<std::string_view> found = reader->next_key())
        if (*found == key)
            return reader->position(element);
    // An unreadable text and a missing key give the same default position.
    return {};
}

Result<SiteConfig> load_site_config(std::string_view project)
{
    // A failed read is reported under Stage::Read, a failed parse under Stage::Parse.
    auto text = in_file("config.rux",
                        at_stage(Stage::Read, wrap(SourceKind::IoError, read_file(join_path(project, "config.rux")))));
    if (!text)
        return std::unexpected(std::move(text).error());
    return in_file("config.rux",
                   with_text(*text, at_stage(Stage::Parse, wrap(SourceKind::RuxError, site_config_from_str(*text)))));
}

}  // namespace verdel
