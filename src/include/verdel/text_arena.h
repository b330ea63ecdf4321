// Strings kept side by side in large blocks for as long as their owner lives: a string kept here
// costs its bytes and no allocation or string object of its own, which matters for the few
// strings a pass keeps of each of many pages. Only the owner's thread may keep strings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace verdel {

class TextArena {
public:
    // A copy of text that stays where it is until the arena goes.
    std::string_view keep(std::string_view text)
    {
        if (text.empty())
            return {};
        if (text.size() > m_left) {
            // A long text gets a block of its own, so the rest of the current block is not lost.
            if (text.size() > block_size / 4)
                return copy_into(m_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(text.size())).get(),
                                 text);
            m_free = m_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(block_size)).get();
            m_left = block_size;
        }
        std::string_view const kept = copy_into(m_free, text);
        m_free += text.size();
        m_left -= text.size();
        return kept;
    }

private:
    static constexpr std::size_t block_size = std::size_t{64} << 10;

    static std::string_view copy_into(char* place, std::string_view text)
    {
        std::copy(text.begin(), text.end(), place);
        return {place, text.size()};
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    std::size_t m_left = 0;
};

}  // namespace verdel
