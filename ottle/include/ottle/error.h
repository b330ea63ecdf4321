// The one error value of the command-line library: a single message, shown to the user as is.
// The program puts its own prefix in front; nothing here adds one.
#pragma once

#include <expected>
#include <string>

namespace ottle {

struct OttleError {
    std::string message;
};

template <typename T>
using Result = std::expected<T, OttleError>;

}  // namespace ottle
