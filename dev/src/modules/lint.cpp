#include "dev/lint.h"

#include <memory>
#include <string>

#include "pelta/epelta.h"
#include "pelta/lint.h"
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
    case pelta::StrayPlace::MarkdownLink:
        return "a link is written [text](address), each part text only: write \"" + character + "\" in it as "
            + reference;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PageLint> lint_page_failure(SiteError const& error, std::string_view project)
{
    if (error.kind != SourceKind::PeltaError || error.stage != Stage::Parse || !error.position.known())
        return std::nullopt;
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
    if (scan.left)
        lint.diagnostics.push_back(located(*scan.left, moved_into(scan.left->position, body_start)));
    return lint;
}

}  // namespace verdel::dev
