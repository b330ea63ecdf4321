// Located errors as the author's tools show them: compiler style, with the source line, a caret
// and, where the cause is common and known, one hint. A Diagnostic owns all its texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/position.h"
#include "verdel/pass_log.h"
#include "verdel/site_error.h"

namespace verdel::dev {

enum class Severity : unsigned char { Error, Warning };

// A line after a diagnostic that points at a second place, as "file: note: text".
struct Note {
    std::string file;  // as it opens from the current directory
    std::string text;
};

struct Diagnostic {
    std::string file;  // as it opens from the current directory; empty when about no one file
    support::TextPosition position;
    std::string message;  // what verdel prints (a short form for a few long ones)
    std::optional<std::string> hint;
    std::optional<std::string> source_line;  // the line at position, when it could be read
    Severity severity = Severity::Error;
    std::string project_file{};  // file relative to the project
    std::vector<Note> notes{};
};

// The path of a project's file as it opens from the current directory: the project as given,
// joined with the path inside it.
std::string shown_path(std::string_view project, std::string_view file);

// The diagnostic of error: its file as it opens from the current directory, line 1 for an error
// about a whole file, the source line from the text the error kept (read from project/file when
// it kept none), the notes that name a second place and the hint its code calls for.
// collections are the pages each collection listed in the pass, to name a collection's element.
Diagnostic diagnose(SiteError const& error, std::string_view project, CollectionPages const& collections = {});

// The hint for error's code, or none; text is the text of error's file (empty when unknown).
// Chosen by code alone, never by the message's wording.
std::optional<std::string> hint_for(SiteError const& error, std::string_view text);

// "path:line:col: error: <message>" (the position parts that are known; "warning" for a
// warning), then the source line and a caret under the column, an optional "hint: " line and
// the notes; every line ends in "\n".
std::string format_text(Diagnostic const& diagnostic);

// One JSON object on one line, ended by "\n": file (as it opens from the current directory),
// project_file, line, column (null when unknown), severity, message, hint (null when there is
// none) and notes (a list of {file, message}).
std::string format_json(Diagnostic const& diagnostic);

// The last JSON line of check: {"summary":{"files":N,"errors":N,"warnings":N}}, ended by "\n".
std::string format_json_summary(std::size_t files, std::vector<Diagnostic> const& diagnostics);

// The diagnostic on one line, for editors' problem matchers: the first line of format_text, with
// " [hint: ...]" after the message when there is a hint, ended by "\n".
std::string format_line(Diagnostic const& diagnostic);

// format_text of diagnose; for a page body that fails, of each stray character, as check shows them.
// project is the directory the error's file is relative to, for reading the source line.
std::string format_diagnostic(SiteError const& error, std::string_view project,
                              CollectionPages const& collections = {});

}  // namespace verdel::dev
