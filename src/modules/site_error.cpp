#include "verdel/site_error.h"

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

}  // namespace verdel
