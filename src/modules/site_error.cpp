/*
 * Translates failures of the parsers, the template engine and the operating system into the terms
 * of SiteError. The code_of overloads turn each library's own codes into the shared ErrorCode, and
 * prefix_of gives the words that introduce a kind of source. System failures go through
 * system_error, which lets the SourceKind choose the wording and hands the finished message to
 * make_error. Nothing here keeps state, so calls may come in any order.
 */
#include "verdel/site_error.h"

#include <cerrno>

#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

// The switch has no default, which lets the compiler warn when a new kind is left out. The return
// after it serves values outside the enumeration. Project errors get no prefix, so their message
// stands alone.
std::string_view prefix_of(SourceKind kind)
{
    switch (kind) {
    case SourceKind::IoError: return "I/O error: ";
    case SourceKind::WalkError: return "Traversal error: ";
    case SourceKind::PathPrefixError: return "String prefix error: ";
    case SourceKind::PeltaError: return "Pelta error: ";
    case SourceKind::CopyError: return "Filesystem error: ";
    case SourceKind::TemplateError: return "Templating error: ";
    case SourceKind::RuxError: return "RUX error: ";
    case SourceKind::OttleError: return "Ottle error: ";
    case SourceKind::Project: return "";
    }
    return "";
}

ErrorCode code_of(pelta::PeltaCode code)
{
    switch (code) {
    case pelta::PeltaCode::MarkupCharacter: return ErrorCode::MarkupCharacter;
    case pelta::PeltaCode::BlankFile: return ErrorCode::BlankPage;
    case pelta::PeltaCode::ThirdPiece: return ErrorCode::ThirdPiece;
    case pelta::PeltaCode::Other: break;
    }
    return ErrorCode::Other;
}

// EmptyText has no counterpart of its own and ends as Other, so a caller cannot tell the two apart
// by code.
ErrorCode code_of(rux::RuxCode code)
{
    switch (code) {
    case rux::RuxCode::UnexpectedCharacter: return ErrorCode::UnexpectedCharacter;
    case rux::RuxCode::UnclosedString: return ErrorCode::UnclosedString;
    case rux::RuxCode::EmptyValue: return ErrorCode::EmptyValue;
    case rux::RuxCode::MissingField: return ErrorCode::MissingField;
    case rux::RuxCode::EmptyText:
    case rux::RuxCode::Other: break;
    }
    return ErrorCode::Other;
}

ErrorCode code_of(layout::TemplateCode code)
{
    switch (code) {
    case layout::TemplateCode::UnclosedTag: return ErrorCode::UnclosedTag;
    case layout::TemplateCode::UnclosedBlock: return ErrorCode::UnclosedBlock;
    case layout::TemplateCode::UnknownBlock: return ErrorCode::UnknownBlock;
    case layout::TemplateCode::UnmatchedEnd: return ErrorCode::UnmatchedEnd;
    case layout::TemplateCode::FailedLookup: return ErrorCode::FailedLookup;
    case layout::TemplateCode::LookupInNull: return ErrorCode::LookupInNull;
    case layout::TemplateCode::NotIterable: return ErrorCode::NotIterable;
    case layout::TemplateCode::UnorderedElement: return ErrorCode::UnorderedElement;
    case layout::TemplateCode::UnknownTemplate: return ErrorCode::UnknownTemplate;
    case layout::TemplateCode::CallTooDeep: return ErrorCode::CallTooDeep;
    case layout::TemplateCode::Cancelled: return ErrorCode::Cancelled;
    case layout::TemplateCode::Other: break;
    }
    return ErrorCode::Other;
}

namespace {

// The copy step keeps the text of the common errors and shares one sentence for the rest.
std::string copy_text(SysError const& error)
{
    // The number is either an errno value or one of the walk's own constants, which must differ
    // from the errno values listed here, or the switch would not compile. ENOENT thus gives the
    // system's text, while ENOSPC falls to the shared sentence. Paths go through display_path
    // because their bytes may not be valid UTF-8.
    switch (error.number) {
    case walk_loop_error:
        return "File system loop found: \"" + display_path(error.path) + "\" points to its ancestor \""
            + display_path(error.ancestor) + "\"";
    case invalid_utf8_error: return "Invalid path";
    case EPERM:
    case ENOENT:
    case EINTR:
    case EACCES:
    case EEXIST: return os_error_text(error.number);
    default: return "An input/output error occurred; the error kind holds the details.";
    }
}

}  // namespace

// Only a WalkError puts the path in front of the system's text for any number. A CopyError names
// paths just for a loop, and the other kinds carry the bare system text, so their callers have to
// supply the file themselves if it is to be shown.
SiteError system_error(SourceKind kind, SysError const& error)
{
    switch (kind) {
    case SourceKind::WalkError:
        return make_error(kind,
                          "IO error for operation on " + display_path(error.path) + ": " + os_error_text(error.number));
    case SourceKind::CopyError: return make_error(kind, copy_text(error));
    default: return make_error(kind, os_error_text(error.number));
    }
}

}  // namespace verdel
