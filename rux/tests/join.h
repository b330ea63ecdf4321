// Test helper: joins text pieces. Chains of operator+ on strings trip a false -Wrestrict in
// GCC 12 at -O3, so tests build long inputs with this instead.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

inline std::string join(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (auto piece : pieces)
        out.append(piece);
    return out;
}
