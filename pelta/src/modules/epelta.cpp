#include "pelta/epelta.h"

#include <cstddef>

#include "support/utf8.h"

namespace pelta {

Result<ContentSplit> split_content(std::string_view text)
{
    constexpr std::string_view separator = "(^-^)";
    std::string_view kept[2];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t const at = text.find(separator, start);
        std::string_view const piece =
            at == std::string_view::npos ? text.substr(start) : text.substr(start, at - start);
        if (!support::utf8::is_blank(piece)) {
            // A third piece: the separator that opened it is where the file went wrong.
            if (count == 2)
                return std::unexpected(PeltaError{"Could not deserialize string.",
                                                  support::position_at(text, start - separator.size()),
                                                  PeltaCode::ThirdPiece});
            kept[count++] = piece;
        }
        if (at == std::string_view::npos)
            break;
        start = at + separator.size();
    }
    // A blank file has no one place to point at.
    if (count == 0)
        return std::unexpected(PeltaError{"Could not deserialize string.", {}, PeltaCode::BlankFile});
    ContentSplit split{kept[0], std::nullopt};
    if (count == 2)
        split.body = kept[1];
    return split;
}

}  // namespace pelta
