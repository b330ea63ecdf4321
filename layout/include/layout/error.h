// The one error value of the template engine: a message text, shown to the user as written.
// Compiling and rendering both report through it; the site builder adds its prefix.
#pragma once

#include <expected>
#include <string>

#include "support/position.h"

namespace layout {

// The cases a tool may want to tell apart without reading the message. A failure inside a
// called template keeps the code of the innermost one.
enum class TemplateCode : unsigned char {
    Other,
    UnclosedTag,  // a tag with no closing brace on its line
    UnclosedBlock,  // a block open at the end of the text; subject is its keyword
    UnknownBlock,  // a block tag with an unknown keyword; subject is that word
    UnmatchedEnd,  // a closing tag with no block of its kind open; subject is its keyword
    FailedLookup,  // a name that is not there; subject is the step that found nothing
    LookupInNull,  // a step into null; subject is the path that gave null
    NotIterable,  // a loop over something that is not an array; subject is the path
    UnorderedElement,  // an ordered loop's element without a key string; subject is the loop's path
    UnknownTemplate,  // a call to a template that does not exist; subject is its name
    CallTooDeep,  // calls nested past the limit; subject is the template the outermost call names
    Cancelled,  // the render was asked to stop (Registry::set_cancel)
};

struct TemplateError {
    std::string message;
    // Where in the text given to the library the error was found; unknown when line is 0.
    support::TextPosition position{};
    // For a failure inside a called template: the name of the innermost one and the position in
    // its text (the message and position above stay those of the outermost call).
    std::string origin{};
    support::TextPosition origin_position{};
    TemplateCode code = TemplateCode::Other;
    std::string subject{};
    std::size_t index = 0;  // for UnorderedElement: the element's index in the array
};

template <typename T>
using Result = std::expected<T, TemplateError>;

}  // namespace layout
