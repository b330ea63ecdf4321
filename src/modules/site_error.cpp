#include "verdel/site_error.h"

#include <cerrno>

#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel {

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
    }
    return "";
}

namespace {

// The copy step keeps the text of the common errors and shares one sentence for the rest.
std::string copy_text(SysError const& error)
{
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
