/*
 * Turns trouble in a page's body into diagnostics placed in the whole text, along two separate
 * paths. When a page has failed to parse, its body is scanned again so that the stray characters
 * are reported together instead of one failure at a time; Markdown habits give warnings instead.
 * Both paths split the text first, find things by their offset in the body, and add the offset of
 * the body itself, because positions are counted from the start of the front matter. No state is
 * kept between calls.
 */
#include "dev/lint.h"

#include <memory>
#include <string>

#include "pelta/epelta.h"
#include "pelta/lint.h"
#include "rux/deserialize.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel::dev {

namespace {

bool before(support::TextPosition a, support::TextPosition b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// Where the stray stood says what the author meant; text and link values need no more than the
// reference the code's own hint names.
std::optional<std::string> place_hint(pelta::StrayCharacter const& stray)
{
    std::string const character(1, stray.character);
    std::string const reference{pelta::reference_of(stray.character).value_or("")};
    switch (stray.place) {
    case pelta::StrayPlace::Text:
    case pelta::StrayPlace::LinkValue: return std::nullopt;
    case pelta::StrayPlace::OpenSpan:
        return "\"" + character + "\" opens " + (stray.character == '_' ? "bold" : "italic")
            + " text, which must close on its line: write " + reference + " where you mean the character itself";
    case pelta::StrayPlace::LessThan:
        return "\"<\" opens code, written <code> on one line: write &lt; where you mean the character itself";
    case pelta::StrayPlace::GreaterThan:
        return "\">\" starts a link >(%[alt][text][address])< or an image >($[alt][address])<: write &gt; where you "
               "mean the character itself";
    case pelta::StrayPlace::CodeSpan:
        return "code between < and > holds text only: write \"" + character + "\" in it as " + reference;
    case pelta::StrayPlace::BareAddress:
        return "\"" + character + "\" is markup in page text; write " + reference
            + " in the address, and [text](address) to make it a link";
    case pelta::StrayPlace::MarkdownLink:
        return "a link is written [text](address), each part text only: write \"" + character + "\" in it as "
            + reference;
    }
    // Reached only by a value outside the cases above. Like the text places, it leaves the hint
    // that diagnose gave.
    return std::nullopt;
}

std::string habit_message(pelta::Habit const& habit)
{
    std::string const text{habit.text};
    switch (habit.kind) {
    case pelta::HabitKind::HashHeading: return "a line that starts with \"#\" is a comment, left out of the page";
    case pelta::HabitKind::DoubleStar: return "\"**\" is an empty italic span, not bold";
    case pelta::HabitKind::DoubleUnderscore: return "\"__\" is an empty bold span";
    case pelta::HabitKind::HtmlTag:
        // Drops the first and last character: "<b>" has size 3, so substr(1, 1) gives "b", and
        // "</b>" gives "/b". The text must not be empty, or substr throws.
        return "\"" + text + "\" is code, shown as the text \"" + text.substr(1, text.size() - 2) + "\"";
    case pelta::HabitKind::WrappedLine: return "this line is a paragraph of its own, not the rest of the one above";
    case pelta::HabitKind::MarkdownImage: return "\"![...](...)\" is a \"!\" and a link, not an image";
    }
    return {};
}

std::string habit_hint(pelta::Habit const& habit)
{
    switch (habit.kind) {
    case pelta::HabitKind::HashHeading: return "a heading is written <3 Title, one level smaller with each extra <3";
    case pelta::HabitKind::DoubleStar: return "bold is written _bold_, italic *italic*";
    case pelta::HabitKind::DoubleUnderscore: return "bold is written _bold_, with one \"_\" on each side";
    case pelta::HabitKind::HtmlTag:
        return "pelta has no HTML tags: write _bold_ or *italic*, or &lt; and &gt; to show a tag as text";
    case pelta::HabitKind::WrappedLine:
        return "every line break ends a paragraph: join the two lines, or leave a blank line between paragraphs";
    case pelta::HabitKind::MarkdownImage: return "an image is written >($[alt][address])<";
    }
    return {};
}

// "markdown_warnings" >~< "off" in the front matter; a front matter that does not read
// silences nothing, as the build reports it anyway.
bool habits_silenced(std::string_view front_matter)
{
    // A rux string holds its text as written, so the key can only be there in these very bytes.
    if (front_matter.find("\"markdown_warnings\"") == std::string_view::npos)
        return false;
    auto reader = rux::Reader::from_str(front_matter);
    if (!reader)
        return false;
    // Stays empty when the key is absent, and an empty optional never equals "off" in the
    // comparison at the end.
    std::optional<std::string> setting;
    while (std::optional<std::string_view> key = reader->next_key()) {
        // The value of each key is consumed, by read or by skip, before the next key is asked for.
        // A value that fails either way ends the reading with the habits still reported.
        if (!(*key == "markdown_warnings" ? reader->read(setting) : reader->skip()))
            return false;
    }
    return setting == "off";
}

}  // namespace

// Judges the body alone and does not look at the setting in the front matter. So false means
// habit_warnings has nothing for this text, while true can still be followed by an empty list.
bool may_warn_of_habits(std::string_view text)
{
    auto split = pelta::split_content(text);
    return split && split->body && !pelta::find_markdown_habits(*split->body).empty();
}

std::vector<Diagnostic> habit_warnings(std::string const& file, std::string_view text)
{
    std::vector<Diagnostic> warnings;
    auto split = pelta::split_content(text);
    if (!split || !split->body || habits_silenced(split->front_matter))
        return warnings;
    // The body is a view into text, so the distance between the two pointers is the number of
    // bytes before it. With 40 bytes ahead of the body, a habit at offset 5 is placed at byte 45.
    std::size_t const body_offset = static_cast<std::size_t>(split->body->data() - text.data());
    std::shared_ptr<std::string const> shared;
    for (pelta::Habit const& habit : pelta::find_markdown_habits(*split->body)) {
        SiteError found{habit_message(habit), file, support::position_at(text, body_offset + habit.offset)};
        // Copied at the first habit only and then shared by the rest: a page without habits costs
        // no copy, and the text outlives the caller's view.
        if (!shared)
            shared = std::make_shared<std::string const>(text);
        found.text = shared;
        Diagnostic warning = diagnose(found, {});
        warning.severity = Severity::Warning;
        warning.hint = habit_hint(habit);
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

// An empty result means this scan cannot explain the failure. In a filled one, strays[i] is the
// byte offset, in the whole text, of diagnostics[i]; a last diagnostic without an offset may
// follow.
std::optional<PageLint> lint_page_failure(SiteError const& error, std::string_view project)
{
    if (error.kind != SourceKind::PeltaError || error.stage != Stage::Parse || !error.position.known())
        return std::nullopt;
    // The text carried by the error comes first, since the error's position was counted in it. The
    // file is read again only when there is none.
    std::shared_ptr<std::string const> text = error.text;
    if (!text) {
        auto read = read_file(join_path(project, error.file));
        if (!read)
            return std::nullopt;
        text = std::make_shared<std::string const>(std::move(*read));
    }
    auto split = pelta::split_content(*text);
    if (!split || !split->body)
        return std::nullopt;
    std::size_t const body_offset = static_cast<std::size_t>(split->body->data() - text->data());
    support::TextPosition const body_start = support::position_at(*text, body_offset);
    // A front matter that fails is reported before the body is compiled.
    if (before(error.position, body_start))
        return std::nullopt;
    pelta::StrayScan scan = pelta::find_stray_characters(*split->body);
    if (scan.strays.empty())
        return std::nullopt;

    PageLint lint;
    // The position is passed apart from the failure because the failure counts its own from the
    // start of the body.
    auto located = [&](pelta::PeltaError const& failure, support::TextPosition position) {
        SiteError found = make_error(SourceKind::PeltaError, failure.message);
        found.file = error.file;
        found.position = position;
        found.stage = Stage::Parse;
        found.code = code_of(failure.code);
        found.text = text;
        return diagnose(found, project);
    };
    for (pelta::StrayCharacter const& stray : scan.strays) {
        std::size_t const offset = body_offset + stray.offset;
        Diagnostic diagnostic = located(stray.error, support::position_at(*text, offset));
        if (auto hint = place_hint(stray))
            diagnostic.hint = std::move(hint);
        lint.diagnostics.push_back(std::move(diagnostic));
        lint.strays.push_back(offset);
    }
    // What is left is not a stray character, so it adds no offset to strays. Its position is moved
    // by the start of the body, as the strays' offsets were.
    if (scan.left)
        lint.diagnostics.push_back(located(*scan.left, moved_into(scan.left->position, body_start)));
    return lint;
}

}  // namespace verdel::dev
