// SiteError: the one error value of the site builder and the program entry. It holds the complete
// text that is printed; a library error becomes a SiteError exactly once, where the library is called.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "layout/error.h"
#include "pelta/error.h"
#include "rux/error.h"
#include "support/position.h"
#include "verdel/path.h"

namespace verdel {

struct SysError;

// Where a wrapped error came from; each kind puts its fixed prefix before the source's text.
// Project errors are about the project's structure and have no prefix.
enum class SourceKind {
    IoError,
    WalkError,
    PathPrefixError,
    PeltaError,
    CopyError,
    TemplateError,
    RuxError,
    OttleError,
    Project
};

// The step of the site pass that failed.
enum class Stage : unsigned char { Unknown, Read, Parse, Render, Place, Copy };

// What went wrong, for the author's tools, which choose hints by it and never by a message's
// wording. Other covers every case no tool tells apart.
enum class ErrorCode : unsigned char {
    Other,
    // page text and the content split
    MarkupCharacter,  // a character that cannot stand there in page text
    BlankPage,  // a page file with nothing in it
    ThirdPiece,  // a second separator
    MissingSeparator,  // a page without one, whose body then fails as front matter
    // the configuration language (config.rux, data files, front matter)
    UnexpectedCharacter,
    UnclosedString,
    EmptyValue,
    MissingField,  // subject: the field
    // layouts
    UnclosedTag,
    UnclosedBlock,  // subject: the keyword of the open block
    UnknownBlock,  // subject: the word
    UnmatchedEnd,  // subject: the closing keyword
    FailedLookup,  // subject: the step that found nothing
    LookupInNull,  // subject: the path that gave null
    NotIterable,
    UnorderedElement,  // subject: the loop's path; index: the element
    UnknownTemplate,
    CallTooDeep,  // subject: the template the outermost call names
    // the project
    MissingLayout,  // subject: the layout the page names
    NotAPage,  // a file or folder in a collection folder that cannot be a page
    MissingCopySource,  // subject: the copy_files entry; index: its place in copy_files
    FailedCopy,  // copying an entry failed; subject: the copy_files entry; index: its place in copy_files
    InvalidCopyEntry,
    PageClash,  // two pages, or a page and a copied file, on one path
    Cancelled,  // the pass was asked to stop (a preview's stale rebuild)
};

struct SiteError {
    std::string message;  // exactly what verdel prints
    // Where it happened, for the author's tools: the file as the site names it (empty when the
    // error is about no one file) and a position in that file (unknown when line is 0).
    std::string file{};
    support::TextPosition position{};
    SourceKind kind = SourceKind::Project;
    Stage stage = Stage::Unknown;
    ErrorCode code = ErrorCode::Other;
    std::string subject{};  // what the code is about (see ErrorCode)
    std::size_t index = 0;
    // For a failure in a layout: the page it was rendering, as file names files.
    std::string page{};
    // The text of file, when the failing step had it; shared, as errors are copied.
    std::shared_ptr<std::string const> text{};
};

template <typename T>
using Result = std::expected<T, SiteError>;

std::string_view prefix_of(SourceKind kind);

inline SiteError make_error(SourceKind kind, std::string_view text)
{
    std::string message{prefix_of(kind)};
    message += text;
    SiteError error{std::move(message)};
    error.kind = kind;
    return error;
}

inline std::unexpected<SiteError> fail(std::string message) { return std::unexpected(SiteError{std::move(message)}); }

inline std::unexpected<SiteError> fail(std::string message, ErrorCode code, std::string subject = {})
{
    SiteError error{std::move(message)};
    error.code = code;
    error.subject = std::move(subject);
    return std::unexpected(std::move(error));
}

// The site's code for a library's code.
ErrorCode code_of(pelta::PeltaCode code);
ErrorCode code_of(rux::RuxCode code);
ErrorCode code_of(layout::TemplateCode code);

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
        // The author's tools point at the character at fault where the library knows it apart.
        if constexpr (requires { result.error().cause; })
            if (result.error().cause.known())
                error.position = result.error().cause;
        if constexpr (requires { result.error().code; })
            error.code = code_of(result.error().code);
        if constexpr (requires { result.error().subject; })
            error.subject = result.error().subject;
        if constexpr (requires { result.error().index; })
            error.index = result.error().index;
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
    if (project.empty())
        return std::string{path};
    return relative_within(path, project, Dots::AsWritten).value_or(std::string{path});
}

// Marks the stage of a failed result, unless a deeper step already marked one.
template <typename T>
[[nodiscard]] Result<T> at_stage(Stage stage, Result<T> result)
{
    if (!result.has_value() && result.error().stage == Stage::Unknown)
        result.error().stage = stage;
    return result;
}

// Keeps the text of the file a failed result is about, unless a deeper step kept one.
template <typename T>
[[nodiscard]] Result<T> with_text(std::string_view text, Result<T> result)
{
    if (!result.has_value() && !result.error().text)
        result.error().text = std::make_shared<std::string const>(text);
    return result;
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
