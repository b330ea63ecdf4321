// Lenient UTF-8 walking shared by the lexer, the parser and the usage text. A byte that does not
// start a well-formed sequence counts as one character on its own, so no input can make a walk
// read past the end or stall.
#pragma once

#include <cstddef>
#include <string_view>

namespace ottle::detail {

// Byte length (at least 1) of the character starting at `position`, which must be inside `text`.
inline std::size_t char_length(std::string_view text, std::size_t position)
{
    auto byte = [&](std::size_t offset) -> unsigned {
        return static_cast<unsigned char>(text[position + offset]);
    };
    auto continuation = [&](std::size_t offset, unsigned low = 0x80, unsigned high = 0xBF) {
        if (position + offset >= text.size())
            return false;
        unsigned const value = byte(offset);
        return value >= low && value <= high;
    };

    unsigned const lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 1;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 would be overlong below A0; ED above 9F would be a surrogate.
        unsigned const low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned const high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 1;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 would be overlong below 90; F4 above 8F would pass U+10FFFF.
        unsigned const low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned const high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 1;
    }
    return 1;
}

// The first character of `text`, or an empty view when the text is empty.
inline std::string_view first_char(std::string_view text)
{
    return text.empty() ? text : text.substr(0, char_length(text, 0));
}

inline std::size_t count_chars(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size(); position += char_length(text, position))
        ++count;
    return count;
}

} // namespace ottle::detail
