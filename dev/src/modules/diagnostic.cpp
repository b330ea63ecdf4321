/*
 * Turns a SiteError into a Diagnostic and prints it as plain text, a single line or JSON.
 * diagnose() gathers everything in one pass: it finds the source text, cuts out the line at fault,
 * picks a hint by error code and adds notes about other pages involved. The formatters then only
 * read the finished Diagnostic, so wording chosen in diagnose() and hint_for() reaches each output
 * form. format_diagnostic() is the path from error straight to text, and it prefers the lint
 * result for a page over a single diagnostic.
 */
#include "dev/diagnostic.h"

#include "dev/lint.h"

#include <algorithm>
#include <cstdio>

#include "layout/render.h"
#include "pelta/lint.h"
#include "support/utf8.h"
#include "verdel/fs.h"
#include "verdel/output.h"
#include "verdel/path.h"

namespace verdel::dev {

namespace {

// The byte offset of a known position in text, or none when the text has no such place.
std::optional<std::size_t> offset_of(std::string_view text, support::TextPosition position)
{
    // Lines and columns count from 1, and columns count characters while the result counts bytes.
    // For "ab\ncd" and position 2:2, the first loop puts line_start at 3 and the second moves one
    // character on, giving 4.
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < position.line; ++line) {
        std::size_t end = text.find('\n', line_start);
        if (end == std::string_view::npos)
            return std::nullopt;
        line_start = end + 1;
    }
    std::size_t offset = line_start;
    for (std::size_t column = 1; column < position.column; ++column) {
        // Stopping at the line feed keeps a column that is too large from landing on the next
        // line. The place just after the last character is still returned, so callers must compare
        // the result with text.size() before reading there.
        if (offset >= text.size() || text[offset] == '\n')
            return std::nullopt;
        offset += support::utf8::character_length(text, offset);
    }
    return offset;
}

// Returns a copy of the numbered line without its line ending, so the result may outlive the text
// it was cut from.
std::optional<std::string> line_at(std::string_view text, std::size_t number)
{
    std::size_t start = 0;
    for (std::size_t line = 1; line < number; ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        start = end + 1;
    }
    if (start == text.size() && number > 1)
        return std::nullopt;  // past the line feed that ends the file
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // In a file with CRLF endings the carriage return would otherwise be printed with the line and
    // move the terminal's cursor back.
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string{line};
}

// A character that cannot stand where the markup stopped on it: the entity that writes it.
std::optional<std::string> markup_character_hint(std::string_view text, support::TextPosition position)
{
    // With an unreadable file the text is empty, and the check below then gives no hint instead of
    // reading past the end.
    auto offset = offset_of(text, position);
    if (!offset || *offset >= text.size())
        return std::nullopt;
    char const character = text[*offset];
    auto entity = pelta::reference_of(character);
    if (!entity)
        return std::nullopt;
    return "\"" + std::string(1, character) + "\" is markup in page text; write " + std::string{*entity}
    + " where you mean the character itself";
}

// Shared by two cases of hint_for(): a tag that is never closed, and a lookup whose name looks
// like CSS.
constexpr std::string_view brace_hint = "a \"{\" opens a value tag; write \\{ for a literal brace (in CSS, say)";

// Appends text as a quoted JSON string. Quotes, backslashes and control characters are escaped;
// all other bytes are copied, so UTF-8 sequences stay as they are.
void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The name is written without escaping, so it must be a plain key. Missing text becomes null,
// which readers can tell from an empty string.
void append_json_field(std::string& out, std::string_view name, std::optional<std::string_view> text)
{
    out += '"';
    out += name;
    out += "\":";
    if (text)
        append_json_string(out, *text);
    else
        out += "null";
}

// Zero stands for an unknown line or column, since real ones start at 1, and is written as null.
void append_json_number(std::string& out, std::string_view name, std::size_t number)
{
    out += '"';
    out += name;
    out += "\":";
    out += number == 0 ? std::string{"null"} : std::to_string(number);
}

}  // namespace

// Absolute paths and empty names pass through unchanged; joining an empty name would make an error
// without a file appear to point at the project folder.
std::string shown_path(std::string_view project, std::string_view file)
{
    if (project.empty() || file.empty() || file.front() == '/')
        return std::string{file};
    return join_path(project, file);
}

namespace {

std::string quoted(std::string_view text) { return "'" + std::string{text} + "'"; }

bool is_page_file(std::string_view file) { return file.ends_with(".epelta"); }

}  // namespace

// Chooses advice by error code, and returns none where the message has to stand alone. Only the
// MarkupCharacter case looks at text, so the other hints work even when the file could not be
// read. The switch has no default, which lets a compiler that warns about unhandled enumerators
// point out a newly added code.
std::optional<std::string> hint_for(SiteError const& error, std::string_view text)
{
    std::string const& subject = error.subject;
    switch (error.code) {
    case ErrorCode::MarkupCharacter: return markup_character_hint(text, error.position);
    case ErrorCode::BlankPage: return "a page is a front matter, a line (^-^) and a body; this file is empty";
    case ErrorCode::ThirdPiece: return "a page has one (^-^) line; to show (^-^) in the body, write &lpar;^-^&rpar;";
    case ErrorCode::MissingSeparator:
        return "the page has no (^-^) line, so its body was read as front matter; put (^-^) on a line of its own "
               "before the body";
    case ErrorCode::UnexpectedCharacter:
        return "each setting is written \"key\" >~< value, the key in double quotes (\"dist_dir\" >~< \"public\")";
    case ErrorCode::UnclosedString: return "this string is not closed on its line; end it with \"";
    case ErrorCode::EmptyValue:
        return "an empty section (| |) or list is refused; to give no values, leave the key out (layouts then "
               "find null)";
    case ErrorCode::MissingField:
        // The same code is used for pages and for other files, so the extension decides where the
        // reader is sent: a page's keys belong in its front matter.
        return "add \"" + subject + "\" >~< \"...\" to " + (is_page_file(error.file) ? "the front matter" : "the file");
    case ErrorCode::UnclosedTag: return std::string{brace_hint};
    // The closing keyword is built from the opening one: subject "for" gives {{ endfor }}.
    case ErrorCode::UnclosedBlock: return "add {{ end" + subject + " }} where the " + subject + " block ends";
    case ErrorCode::UnknownBlock:
        // A bare "end" gets its own answer because it is a near miss; other unknown words get the
        // list of keywords.
        if (subject == "end")
            return std::string{"a block ends with the keyword of its kind: use endfor, endif or endwith"};
        return std::string{"the block keywords are if, else, endif, for, endfor, with, endwith and call"};
    case ErrorCode::UnmatchedEnd: return "no block that " + subject + " closes is open here; remove it";
    // A name with ":" or ";" in it is CSS read as a value tag.
    case ErrorCode::FailedLookup:
        if (subject.find_first_of(":;") != std::string::npos)
            return std::string{brace_hint};
        return "nothing is named " + quoted(subject) + " there; the message lists the names that are";
    case ErrorCode::LookupInNull:
        // The page named here is the one being rendered, which may differ from the layout file
        // where the lookup stands.
        return quoted(subject) + " is null for " + (error.page.empty() ? std::string{"this page"} : error.page)
            + " (a key its front matter leaves out is null); give the page that key, or test it first with {{ if "
            + subject + " }}";
    case ErrorCode::NotIterable: return "only a list can be looped over; " + quoted(subject) + " is not one";
    case ErrorCode::UnorderedElement:
        return "an ordered loop needs a string at its key in every element; give each page that key";
    case ErrorCode::UnknownTemplate:
        return "{{ call " + subject + " }} reads layouts/" + subject + ".layout, which does not exist";
    case ErrorCode::CallTooDeep:
        return "a layout that calls itself needs an {{ if }} that stops it; calls nest at most "
            + std::to_string(layout::max_call_depth) + " deep";
    case ErrorCode::MissingLayout:
        return "the page names the layout \"" + subject + "\", and layouts/" + subject + ".layout does not exist";
    case ErrorCode::NotAPage:
        return "every entry directly in a collection folder needs an extension, and only .epelta files are pages: "
               "rename it (README.txt) or move it out of the folder; an unfinished page stays and is marked a draft "
               "(\"draft\" >~< true)";
    case ErrorCode::MissingCopySource:
        return "copy_files lists \"" + subject + "\", which is not in the project; add it or remove the entry";
    case ErrorCode::InvalidCopyEntry:
        return std::string{"every copy_files entry must end in a name of its own, not \"\", \".\", \"..\" or \"/\""};
    case ErrorCode::FailedCopy:
    case ErrorCode::PageClash:
    case ErrorCode::Cancelled:
    case ErrorCode::Other: break;
    }
    return std::nullopt;
}

namespace {

// Lines that name a second place: the page a layout was rendering, and the page an ordered
// loop found no key in.
constexpr std::string_view collections_path = "site.iter_content.";

// The page an ordered loop over a collection found no key in.
std::optional<std::string> unordered_page(SiteError const& error, CollectionPages const& listed)
{
    // The subject carries the loop's path and index the position in that list. With
    // "site.iter_content.posts" and index 2, the code looks up "posts" and takes its third page. A
    // loop over some other list has no page to name and gives none.
    if (error.code != ErrorCode::UnorderedElement || !error.subject.starts_with(collections_path))
        return std::nullopt;
    auto found = listed.find(std::string_view{error.subject}.substr(collections_path.size()));
    if (found == listed.end() || error.index >= found->second.size())
        return std::nullopt;
    return found->second[error.index];
}

// Builds the notes in print order: first the page that lacks the key, then the page being
// rendered.
std::vector<Note> notes_for(SiteError const& error, std::string_view project, std::optional<std::string> const& element)
{
    std::vector<Note> notes;
    if (element)
        notes.push_back(
            {shown_path(project, *element),
             "this page is the element at index " + std::to_string(error.index) + " of " + quoted(error.subject)});
    // When the error lies in the page itself, the headline already names it and a note would say
    // the same again.
    if (!error.page.empty() && error.page != error.file)
        notes.push_back({shown_path(project, error.page), "the page being rendered"});
    return notes;
}

}  // namespace

Diagnostic diagnose(SiteError const& error, std::string_view project, CollectionPages const& collections)
{
    // A copy that failed is placed on its copy_files entry, as a missing source is.
    if (error.code == ErrorCode::FailedCopy && error.file != "config.rux") {
        // Works on a copy because the caller's error is const. The recursion relies on
        // locate_on_copy_entry() setting the file to "config.rux", which makes the test above
        // false the second time.
        SiteError placed = error;
        locate_on_copy_entry(placed, project, error.index);
        return diagnose(placed, project, collections);
    }
    Diagnostic diagnostic{shown_path(project, error.file), error.position, error.message, std::nullopt, std::nullopt};
    // Keeps the path as the error gave it, beside the joined path in file, so JSON readers get
    // both forms.
    diagnostic.project_file = error.file;
    // An error about a whole file points at its start, so every one has a line.
    if (!error.file.empty() && !error.position.known())
        diagnostic.position = {1, 0};
    if (error.code == ErrorCode::CallTooDeep)
        diagnostic.message = "layouts/" + error.subject + ".layout calls itself; "
            + std::to_string(layout::max_call_depth) + " calls deep";
    // Owns the file's content when it is read here. The view below points into it, so it must stay
    // alive and unchanged until the line and the hint have been made.
    std::optional<std::string> read;
    std::string_view text;
    if (error.text) {
        text = *error.text;
    } else if (!error.file.empty()) {
        // The content is moved into read before the view is taken, because found ends with this if
        // statement. A failed read is not reported: text stays empty and no source line is shown.
        if (auto found = read_file(join_path(project, error.file)))
            text = *(read = std::move(*found));
    }
    // Tests the error's own position, not the 1:0 filled in above, so an error about a whole file
    // does not quote its first line as if that were the cause.
    if (error.position.known() && (error.text || read))
        diagnostic.source_line = line_at(text, error.position.line);
    diagnostic.hint = hint_for(error, text);
    // Must follow the general hint, because the more exact wording for a known element replaces it
    // below.
    std::optional<std::string> element = unordered_page(error, collections);
    diagnostic.notes = notes_for(error, project, element);
    // The hint names the element too, for one-line output.
    if (element)
        diagnostic.hint = "an ordered loop needs a string at its key in every element; " + *element + " has none";
    return diagnostic;
}

namespace {

// Builds the headline shared by the text and single-line forms, such as "a.epelta:3:7: error:
// ...". A column of 0 is left out, an unknown position drops both numbers, and without a file the
// line starts at the severity.
std::string first_line(Diagnostic const& diagnostic)
{
    std::string text;
    if (!diagnostic.file.empty()) {
        text += diagnostic.file;
        if (diagnostic.position.known()) {
            text += ":" + std::to_string(diagnostic.position.line);
            if (diagnostic.position.column != 0)
                text += ":" + std::to_string(diagnostic.position.column);
        }
        text += ": ";
    }
    text += diagnostic.severity == Severity::Warning ? "warning: " : "error: ";
    text += diagnostic.message;
    return text;
}

}  // namespace

// The source line and notes are dropped to keep the result to one line. Line feeds are replaced
// before the hint is added, so a hint has to be a single line by itself.
std::string format_line(Diagnostic const& diagnostic)
{
    std::string text = first_line(diagnostic);
    // A message of several lines stays one line here.
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (diagnostic.hint)
        text += " [hint: " + *diagnostic.hint + "]";
    return text + "\n";
}

// Everything that is not a warning counts as an error, so the two counts add up to the number of
// diagnostics: five with two warnings give 3 errors. The files count is taken from the caller as
// given.
std::string format_json_summary(std::size_t files, std::vector<Diagnostic> const& diagnostics)
{
    std::size_t const warnings = static_cast<std::size_t>(std::count_if(
        diagnostics.begin(), diagnostics.end(), [](Diagnostic const& d) { return d.severity == Severity::Warning; }));
    return "{\"summary\":{\"files\":" + std::to_string(files) + ",\"errors\":"
        + std::to_string(diagnostics.size() - warnings) + ",\"warnings\":" + std::to_string(warnings) + "}}\n";
}

std::string format_text(Diagnostic const& diagnostic)
{
    std::string text = first_line(diagnostic);
    text += '\n';
    if (diagnostic.source_line) {
        std::string number = std::to_string(diagnostic.position.line);
        // Padding to five places lines up the bars of several diagnostics. A longer number widens
        // its own margin, and the caret line below copies that width from number.size().
        if (number.size() < 5)
            number.insert(0, 5 - number.size(), ' ');
        text += number + " | " + *diagnostic.source_line + "\n";
        if (diagnostic.position.column != 0) {
            text += std::string(number.size(), ' ') + " | ";
            // Tabs are kept so the caret lines up however wide they are shown.
            std::string_view const line = *diagnostic.source_line;
            // One space is written per character while i moves by bytes. For column 3 of "aéb",
            // two spaces are written although i reaches 3, so the caret stands under "b". A column
            // beyond the line leaves the caret at its end.
            std::size_t column = 1;
            for (std::size_t i = 0; i < line.size() && column < diagnostic.position.column; ++column) {
                text += line[i] == '\t' ? '\t' : ' ';
                i += support::utf8::character_length(line, i);
            }
            text += "^\n";
        }
    }
    if (diagnostic.hint)
        text += "hint: " + *diagnostic.hint + "\n";
    for (Note const& note : diagnostic.notes)
        text += note.file + ": note: " + note.text + "\n";
    return text;
}

// Writes one object on one line, so many can be streamed one after another. Every key is present
// each time, with null for what is unknown, so readers need not test for missing keys.
std::string format_json(Diagnostic const& diagnostic)
{
    std::string out = "{";
    append_json_field(out, "file",
                      diagnostic.file.empty() ? std::nullopt : std::optional<std::string_view>{diagnostic.file});
    out += ',';
    append_json_field(out, "project_file",
                      diagnostic.file.empty() ? std::nullopt
                                              : std::optional<std::string_view>{diagnostic.project_file});
    out += ',';
    append_json_number(out, "line", diagnostic.position.line);
    out += ',';
    append_json_number(out, "column", diagnostic.position.known() ? diagnostic.position.column : 0);
    // These literals bring their own commas on both sides, which is why no separate comma is added
    // around them.
    out += diagnostic.severity == Severity::Warning ? ",\"severity\":\"warning\"," : ",\"severity\":\"error\",";
    append_json_field(out, "message", diagnostic.message);
    out += ',';
    append_json_field(out, "hint", diagnostic.hint ? std::optional<std::string_view>{*diagnostic.hint} : std::nullopt);
    out += ",\"notes\":[";
    // The comma goes before each note but the first, so an empty list comes out as [].
    for (std::size_t i = 0; i < diagnostic.notes.size(); ++i) {
        out += i == 0 ? "{" : ",{";
        append_json_field(out, "file", diagnostic.notes[i].file);
        out += ',';
        append_json_field(out, "message", diagnostic.notes[i].text);
        out += '}';
    }
    out += "]}\n";
    return out;
}

std::string format_diagnostic(SiteError const& error, std::string_view project, CollectionPages const& collections)
{
    // A page body that fails is shown stray character by stray character, as check shows it.
    if (auto lint = lint_page_failure(error, project)) {
        std::string text;
        for (Diagnostic const& diagnostic : lint->diagnostics)
            text += format_text(diagnostic);
        return text;
    }
    return format_text(diagnose(error, project, collections));
}

}  // namespace verdel::dev
