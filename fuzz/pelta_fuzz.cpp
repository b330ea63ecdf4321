// A page body through the markup compiler. A success is HTML whose tags balance; the one-pass
// compile_markup agrees with the staged lexer, parser and renderer, output and messages alike.
// The stray-character scan and the habit finder hold to what they promise on the same body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html_check.h"
#include "invariants.h"
#include "pelta/html.h"
#include "pelta/lexer.h"
#include "pelta/lint.h"
#include "pelta/parser.h"

namespace {

pelta::Result<std::string> staged(std::string_view body)
{
    auto tokens = pelta::tokenize(body);
    if (!tokens)
        return std::unexpected(tokens.error());
    auto statements = pelta::parse_statements(*tokens);
    if (!statements)
        return std::unexpected(statements.error());
    return pelta::render_html(*statements);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view body = fuzz::as_text(data, size);
    auto html = pelta::compile_markup(body);
    auto reference = staged(body);
    fuzz::check(html.has_value() == reference.has_value(),
                "compile_markup and the staged pipeline disagree on success");
    if (html.has_value()) {
        fuzz::check(*html == *reference, "compile_markup and the staged pipeline give different HTML", *html);
        fuzz::check_tags_balance(*html);
    } else {
        fuzz::check_message(html.error().message, body);
        fuzz::check(html.error().message == reference.error().message,
                    "compile_markup and the staged pipeline give different messages", html.error().message);
    }
    // The author's tools: a body that compiles has no stray; the strays of one that does not are
    // fixed in one round.
    auto scan = pelta::find_stray_characters(body);
    if (html.has_value())
        fuzz::check(scan.strays.empty() && !scan.left, "a body that compiles has strays");
    fuzz::check_stray_scan(body, scan, pelta::reference_of,
                           [](std::string_view fixed) { return pelta::find_stray_characters(fixed); });
    for (pelta::Habit const& habit : pelta::find_markdown_habits(body))
        fuzz::check(habit.offset < body.size() && body.substr(habit.offset).starts_with(habit.text),
                    "a habit is not the text at its offset");
    return 0;
}
