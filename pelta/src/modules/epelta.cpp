#include "pelta/epelta.h"

#include <cstddef>

namespace pelta {

namespace {

// Length of the Unicode white-space character at the start of `text`, or 0 if there is none.
// Invalid UTF-8 is never white space.
std::size_t white_space_length(std::string_view text)
{
    auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    unsigned char const lead = byte(0);
    if ((lead >= 0x09 && lead <= 0x0D) || lead == 0x20)
        return 1;
    if (lead == 0xC2 && text.size() >= 2)
        return (byte(1) == 0x85 || byte(1) == 0xA0) ? 2 : 0; // U+0085, U+00A0
    if (text.size() < 3)
        return 0;
    unsigned char const second = byte(1);
    unsigned char const third = byte(2);
    if (lead == 0xE1)
        return (second == 0x9A && third == 0x80) ? 3 : 0; // U+1680
    if (lead == 0xE2 && second == 0x80) {
        bool const space = third <= 0x8A && third >= 0x80;          // U+2000 to U+200A
        bool const separator = third == 0xA8 || third == 0xA9 || third == 0xAF; // U+2028, U+2029, U+202F
        return (space || separator) ? 3 : 0;
    }
    if (lead == 0xE2 && second == 0x81)
        return third == 0x9F ? 3 : 0; // U+205F
    if (lead == 0xE3)
        return (second == 0x80 && third == 0x80) ? 3 : 0; // U+3000
    return 0;
}

bool is_blank(std::string_view piece)
{
    while (!piece.empty()) {
        std::size_t const length = white_space_length(piece);
        if (length == 0)
            return false;
        piece.remove_prefix(length);
    }
    return true;
}

} // namespace

Result<ContentSplit> split_content(std::string_view text)
{
    constexpr std::string_view separator = "(^-^)";
    std::string_view kept[2];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t const at = text.find(separator, start);
        std::string_view const piece = at == std::string_view::npos ? text.substr(start) : text.substr(start, at - start);
        if (!is_blank(piece)) {
            // A third piece: the separator that opened it is where the file went wrong.
            if (count == 2)
                return std::unexpected(
                    PeltaError{"Could not deserialize string.", support::position_at(text, start - separator.size())});
            kept[count++] = piece;
        }
        if (at == std::string_view::npos)
            break;
        start = at + separator.size();
    }
    // A blank file has no one place to point at.
    if (count == 0)
        return std::unexpected(PeltaError{"Could not deserialize string."});
    ContentSplit split{kept[0], std::nullopt};
    if (count == 2)
        split.body = kept[1];
    return split;
}

} // namespace pelta
