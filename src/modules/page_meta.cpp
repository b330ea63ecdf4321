// A page's front matter into PageMeta.
#include "rux/deserialize.h"
#include "support/try.h"
#include "verdel/page.h"

namespace verdel {

// Keys may come in any order: the loop matches each one by name, and an unknown key has its value
// skipped so that reading can go on at the next key. The required fields wait in optionals, which
// tells an absent title from an empty one once the loop ends.
rux::Result<PageMeta> page_meta_from_str(std::string_view text)
{
    rux::Reader reader = TRY(rux::Reader::from_str(text));
    PageMeta meta;
    std::optional<std::string> title, layout, description;
    std::optional<bool> draft;
    while (std::optional<std::string_view> key = reader.next_key()) {
        if (*key == "title")
            TRY_VOID(reader.read(title));
        else if (*key == "layout")
            TRY_VOID(reader.read(layout));
        else if (*key == "description")
            TRY_VOID(reader.read(description));
        else if (*key == "user_config")
            TRY_VOID(reader.read(meta.user_config));
        else if (*key == "permalink")
            TRY_VOID(reader.read(meta.permalink));
        else if (*key == "draft")
            TRY_VOID(reader.read(draft));
        else
            TRY_VOID(reader.skip());
    }
    // Missing fields are reported in field order.
    meta.title = TRY(rux::required(std::move(title), "title"));
    meta.layout = TRY(rux::required(std::move(layout), "layout"));
    meta.description = TRY(rux::required(std::move(description), "description"));
    // No draft key means false; user_config and permalink likewise keep what PageMeta starts them
    // with.
    meta.draft = draft.value_or(false);
    return meta;
}

}  // namespace verdel
