// Located errors as the author's tools show them: compiler style, with the source line, a caret
// and, where the cause is common and known, one hint. A Diagnostic owns all its texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/position.h"
#include "verdel/site_error.h"

namespace verdel::dev {

enum class Severity : unsigned char { Error, Warning };

struct Diagnostic {
    std::string file;  // relative to the project; empty when the error is about no one file
    support::TextPosition position;
    std::string message;  // exactly what verdel prints
    std::optional<std::string> hint;
    std::optional<std::string> source_line;  // the line at position, when it could be read
    Severity severity = Severity::Error;
};

// The diagnostic of error: the source line from the text the error kept (read from
// project/file when it kept none) and the hint its code calls for.
Diagnostic diagnose(SiteError const& error, std::string_view project);

// The hint for error's code, or none; text is the text of error's file (empty when unknown).
// Chosen by code alone, never by the message's wording.
std::optional<std::string> hint_for(SiteError const& error, std::string_view text);

// "path:line:col: error: <message>" (the position parts that are known), then the source line
// and a caret under the column, then an optional "hint: " line; every line ends in "\n".
std::string format_text(Diagnostic const& diagnostic);

// One JSON object on one line, ended by "\n": file, line, column (null when unknown), severity,
// message and hint (null when there is none).
std::string format_json(Diagnostic const& diagnostic);

// format_text of diagnose.
// project is the directory the error's file is relative to, for reading the source line.
std::string format_diagnostic(SiteError const& error, std::string_view project);

}  // namespace verdel::dev
