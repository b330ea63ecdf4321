// UTF-8 walking shared by the lexer: the length of one character, never reading past the end.
#pragma once

#include <cstddef>
#include <string_view>

namespace rux::detail {

// Bytes in the character that starts at `index`. A byte that does not begin a well-formed
// sequence (bad lead, missing continuation, overlong form, surrogate, above U+10FFFF) is one
// character on its own.
[[nodiscard]] inline std::size_t character_length(std::string_view text, std::size_t index)
{
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char const lead = byte(index);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;   // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    if (text.size() - index < length)
        return 1;
    if (byte(index + 1) < low || byte(index + 1) > high)
        return 1;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(index + k) < 0x80 || byte(index + k) > 0xBF)
            return 1;
    }
    return length;
}

// Characters in text[begin, end); plain ASCII runs cost one comparison per byte.
[[nodiscard]] inline std::size_t count_characters(std::string_view text, std::size_t begin, std::size_t end)
{
    std::size_t count = 0;
    while (begin < end) {
        begin += static_cast<unsigned char>(text[begin]) < 0x80 ? 1 : character_length(text, begin);
        ++count;
    }
    return count;
}

} // namespace rux::detail
