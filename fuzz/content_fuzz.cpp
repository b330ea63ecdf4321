// A whole content file as the page compiler reads it: split at the separators, front matter into
// PageMeta, body through the markup compiler.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html_check.h"
#include "invariants.h"
#include "pelta/epelta.h"
#include "pelta/html.h"
#include "verdel/page.h"

namespace {

constexpr std::string_view separator = "(^-^)";

// A piece is a view into the file, holds no separator and is not blank.
void check_piece(std::string_view piece, std::string_view file)
{
    fuzz::check(piece.data() >= file.data() && piece.data() + piece.size() <= file.data() + file.size(),
                "a piece lies outside the file");
    fuzz::check(piece.find(separator) == std::string_view::npos, "a piece holds the separator", piece);
    fuzz::check(piece.find_first_not_of(" \t\n\r\v\f") != std::string_view::npos, "a blank piece was kept", piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view file = fuzz::as_text(data, size);
    auto split = pelta::split_content(file);
    if (!split) {
        fuzz::check(split.error().message == "Could not deserialize string.", "unknown split message",
                    split.error().message);
        return 0;
    }
    check_piece(split->front_matter, file);
    if (split->body) {
        check_piece(*split->body, file);
        fuzz::check(split->front_matter.data() < split->body->data(), "the body comes before the front matter");
    }

    auto meta = verdel::page_meta_from_str(split->front_matter);
    if (!meta) {
        fuzz::check_message(meta.error().message, split->front_matter);
        return 0;
    }
    if (!split->body)
        return 0;
    auto html = pelta::compile_markup(*split->body);
    if (html)
        fuzz::check_tags_balance(*html);
    else
        fuzz::check_message(html.error().message, *split->body);
    return 0;
}
