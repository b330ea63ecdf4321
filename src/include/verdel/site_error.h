// SiteError: the one error value of the site builder and the program entry. It holds the complete
// text that is printed; a library error becomes a SiteError exactly once, where the library is called.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/position.h"

namespace verdel {

struct SysError;

struct SiteError {
    std::string message;  // exactly what verdel prints
    // Where it happened, for the author's tools: the file as the site names it (empty when the
    // error is about no one file) and a position in that file (unknown when line is 0).
    std::string file{};
    support::TextPosition position{};
};

template <typename T>
using Result = std::expected<T, SiteError>;

// Where a wrapped error came from; each kind puts its fixed prefix before the source's text.
enum class SourceKind {
    IoError,
    WalkError,
    PathPrefixError,
    PeltaError,
    CopyError,
    TemplateError,
    RuxError,
    OttleError
};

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

// The message of a failed system operation in the step kind names; the one place where an error
// number becomes the text verdel prints.
SiteError system_error(SourceKind kind, SysError const& error);

inline std::unexpected<SiteError> fail(SourceKind kind, SysError const& error)
{
    return std::unexpected(system_error(kind, error));
}

// Turns a library result into a site result, putting the kind's prefix before the library's message;
// a system error gets the message system_error gives it.
template <typename T, typename E>
[[nodiscard]] Result<T> wrap(SourceKind kind, std::expected<T, E> result)
{
    static_assert(!std::is_same_v<E, SiteError>, "a SiteError is never wrapped twice");
    if constexpr (std::is_same_v<E, SysError>) {
        if (!result.has_value())
            return std::unexpected(system_error(kind, result.error()));
    } else if (!result.has_value()) {
        SiteError error = make_error(kind, result.error().message);
        if constexpr (requires { result.error().position; })
            error.position = result.error().position;
        return std::unexpected(std::move(error));
    }
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// The path of a file of the site as SiteError::file names it: relative to the project when it
// lies below it, as given otherwise.
inline std::string project_relative(std::string_view path, std::string_view project)
{
    if (project.empty() || !path.starts_with(project))
        return std::string{path};
    std::string_view rest = path.substr(project.size());
    if (!rest.empty() && rest.front() != '/' && project.back() != '/')
        return std::string{path};  // "site2/a" does not lie below "site"
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return std::string{rest};
}

// A position found in a piece of a file, moved into the whole file; start is where the piece begins.
inline support::TextPosition moved_into(support::TextPosition inner, support::TextPosition start)
{
    if (!inner.known() || !start.known())
        return inner;
    if (inner.line == 1)
        return {start.line, inner.column == 0 ? 0 : start.column + inner.column - 1};
    return {start.line + inner.line - 1, inner.column};
}

// Names the file a failed result is about, unless a deeper step already named one. file is a
// text, or a function that makes it, so a pass that succeeds spends nothing on names.
template <typename T, typename File>
[[nodiscard]] Result<T> in_file(File&& file, Result<T> result)
{
    if (!result.has_value() && result.error().file.empty()) {
        if constexpr (std::is_invocable_v<File>)
            result.error().file = file();
        else
            result.error().file = std::forward<File>(file);
    }
    return result;
}

}  // namespace verdel
