#include "dev/diagnostic.h"

#include <cstdio>

#include "pelta/epelta.h"
#include "pelta/lint.h"
#include "support/utf8.h"
#include "verdel/context.h"
#include "verdel/fs.h"
#include "verdel/page.h"
#include "verdel/path.h"
#include "verdel/render.h"

namespace verdel::dev {

namespace {

// The byte offset of a known position in text, or none when the text has no such place.
std::optional<std::size_t> offset_of(std::string_view text, support::TextPosition position)
{
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < position.line; ++line) {
        std::size_t end = text.find('\n', line_start);
        if (end == std::string_view::npos)
            return std::nullopt;
        line_start = end + 1;
    }
    std::size_t offset = line_start;
    for (std::size_t column = 1; column < position.column; ++column) {
        if (offset >= text.size() || text[offset] == '\n')
            return std::nullopt;
        offset += support::utf8::character_length(text, offset);
    }
    return offset;
}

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
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string{line};
}

// A character that cannot stand where the markup stopped on it: the entity that writes it.
std::optional<std::string> markup_character_hint(std::string_view text, support::TextPosition position)
{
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

constexpr std::string_view brace_hint = "a \"{\" opens a value tag; write \\{ for a literal brace (in CSS, say)";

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

void append_json_number(std::string& out, std::string_view name, std::size_t number)
{
    out += '"';
    out += name;
    out += "\":";
    out += number == 0 ? std::string{"null"} : std::to_string(number);
}

}  // namespace

std::optional<std::string> hint_for(SiteError const& error, std::string_view text)
{
    switch (error.code) {
    case ErrorCode::MarkupCharacter: return markup_character_hint(text, error.position);
    case ErrorCode::MissingLayout:
        return "the page names the layout \"" + error.subject + "\", and " + "layouts/" + error.subject
            + ".layout does not exist";
    case ErrorCode::UnclosedTag: return std::string{brace_hint};
    // A name with ":" or ";" in it is CSS read as a value tag.
    case ErrorCode::FailedLookup:
        if (error.subject.find_first_of(":;") != std::string::npos)
            return std::string{brace_hint};
        return std::nullopt;
    default: return std::nullopt;
    }
}

Diagnostic diagnose(SiteError const& error, std::string_view project)
{
    Diagnostic diagnostic{error.file, error.position, error.message, std::nullopt, std::nullopt};
    std::optional<std::string> read;
    std::string_view text;
    if (error.text) {
        text = *error.text;
    } else if (!error.file.empty()) {
        if (auto found = read_file(join_path(project, error.file)))
            text = *(read = std::move(*found));
    }
    if (error.position.known() && (error.text || read))
        diagnostic.source_line = line_at(text, error.position.line);
    diagnostic.hint = hint_for(error, text);
    return diagnostic;
}

std::string format_text(Diagnostic const& diagnostic)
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
    text += '\n';
    if (diagnostic.source_line) {
        std::string number = std::to_string(diagnostic.position.line);
        if (number.size() < 5)
            number.insert(0, 5 - number.size(), ' ');
        text += number + " | " + *diagnostic.source_line + "\n";
        if (diagnostic.position.column != 0) {
            text += std::string(number.size(), ' ') + " | ";
            // Tabs are kept so the caret lines up however wide they are shown.
            std::string_view const line = *diagnostic.source_line;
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
    return text;
}

std::string format_json(Diagnostic const& diagnostic)
{
    std::string out = "{";
    append_json_field(out, "file",
                      diagnostic.file.empty() ? std::nullopt : std::optional<std::string_view>{diagnostic.file});
    out += ',';
    append_json_number(out, "line", diagnostic.position.line);
    out += ',';
    append_json_number(out, "column", diagnostic.position.known() ? diagnostic.position.column : 0);
    out += diagnostic.severity == Severity::Warning ? ",\"severity\":\"warning\"," : ",\"severity\":\"error\",";
    append_json_field(out, "message", diagnostic.message);
    out += ',';
    append_json_field(out, "hint", diagnostic.hint ? std::optional<std::string_view>{*diagnostic.hint} : std::nullopt);
    out += "}\n";
    return out;
}

std::string format_diagnostic(SiteError const& error, std::string_view project)
{
    return format_text(diagnose(error, project));
}

}  // namespace verdel::dev
