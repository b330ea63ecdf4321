// TRY(expr) yields the value of a std::expected, or returns its error from the enclosing function.
// Only an error of the enclosing function's own type passes; a library error must be wrapped first.
#pragma once

#include <expected>
#include <utility>

#define TRY(expression)                                                                                                \
    __extension__({                                                                                                    \
        auto try_result_ = (expression);                                                                               \
        if (!try_result_.has_value()) [[unlikely]]                                                                     \
            return std::unexpected(std::move(try_result_).error());                                                    \
        *std::move(try_result_);                                                                                       \
    })

// TRY for results without a value (std::expected<void, E>).
#define TRY_VOID(expression)                                                                                           \
    do {                                                                                                               \
        auto try_result_ = (expression);                                                                               \
        if (!try_result_.has_value()) [[unlikely]]                                                                     \
            return std::unexpected(std::move(try_result_).error());                                                    \
    } while (false)
