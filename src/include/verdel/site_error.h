// SiteError: the one error value of the site builder and the program entry. It holds the complete
// text that is printed; a library error becomes a SiteError exactly once, where the library is called.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace verdel {

struct SiteError {
    std::string message;
};

template <typename T>
using Result = std::expected<T, SiteError>;

// Where a wrapped error came from; each kind puts its fixed prefix before the source's text.
enum class SourceKind { IoError, WalkError, PathPrefixError, PeltaError, CopyError, TemplateError, RuxError, OttleError };

std::string_view prefix_of(SourceKind kind);

inline SiteError make_error(SourceKind kind, std::string_view text)
{
    std::string message{prefix_of(kind)};
    message += text;
    return SiteError{std::move(message)};
}

inline std::unexpected<SiteError> fail(std::string message) { return std::unexpected(SiteError{std::move(message)}); }

inline std::unexpected<SiteError> fail(SourceKind kind, std::string_view text)
{
    return std::unexpected(make_error(kind, text));
}

// Turns a library result into a site result, putting the kind's prefix before the library's message.
template <typename T, typename E>
[[nodiscard]] Result<T> wrap(SourceKind kind, std::expected<T, E> result)
{
    static_assert(!std::is_same_v<E, SiteError>, "a SiteError is never wrapped twice");
    if (!result.has_value())
        return fail(kind, result.error().message);
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace verdel
