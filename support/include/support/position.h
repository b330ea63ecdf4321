// Where in a text something happened: a 1-based line and a 1-based column counted in characters
// (code points). Libraries report positions in the text they were given; the site builder moves
// them into the whole file the text came from.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/utf8.h"

namespace support {

struct TextPosition {
    std::size_t line = 0;  // 0: not known
    std::size_t column = 0;  // 0: not known, or the whole line
    bool known() const { return line != 0; }
    friend bool operator==(TextPosition const&, TextPosition const&) = default;
};

// The position of the byte at offset in text (offset may be text.size(): the end). Columns count
// code points; a byte that starts no valid sequence counts as one.
inline TextPosition position_at(std::string_view text, std::size_t offset)
{
    if (offset > text.size())
        offset = text.size();
    TextPosition position{1, 1};
    for (std::size_t i = 0; i < offset; i += utf8::character_length(text, i)) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

}  // namespace support
