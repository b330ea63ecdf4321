// Splitting a content file into front matter and body at the "(^-^)" separators. The parts are
// views into the given text and stay valid as long as it does; the front matter is handed to the
// configuration language by the caller.
#pragma once

#include <optional>
#include <string_view>

#include "pelta/error.h"

namespace pelta {

struct ContentSplit {
    std::string_view front_matter;
    std::optional<std::string_view> body;  // absent when the file holds front matter only
};

// Pieces that are empty or only Unicode white space are dropped; one or two must remain.
// Fails with "Could not deserialize string." otherwise, at the separator that opens a third piece.
[[nodiscard]] Result<ContentSplit> split_content(std::string_view text);

}  // namespace pelta
