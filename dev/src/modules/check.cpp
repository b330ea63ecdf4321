// verdel-dev check: the build's own site pass, going on past failures and writing into a model
// of a fresh output, so check and build cannot disagree; check only turns what the pass reports
// into diagnostics.
#include "dev/check.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dev/diagnostic.h"
#include "dev/fix.h"
#include "dev/lint.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/output.h"
#include "verdel/output_model.h"
#include "verdel/path.h"
#include "verdel/site_pass.h"

namespace verdel::dev {

namespace {

std::string writer_text(Writer const& writer)
{
    if (writer.kind == Writer::Kind::Page)
        return "the page " + writer.name;
    return "the copy_files entry \"" + writer.name + "\"";
}

// What the model of the output knows about a failed write, as a hint.
std::optional<std::string> note_hint(std::optional<WriteNote> const& note)
{
    if (!note)
        return std::nullopt;
    switch (note->kind) {
    case WriteNote::Kind::Clash: return writer_text(note->other) + " writes " + display_path(note->path) + " too";
    case WriteNote::Kind::Taken: return writer_text(note->other) + " writes this path too";
    case WriteNote::Kind::NoOutput:
        return "no page is written to the output directory, so it does not exist when copying starts";
    }
    return std::nullopt;
}

// A failure of the pass as a diagnostic: the hint of its code, or of what the model knows.
Diagnostic diagnostic_of(PassFailure const& failure, std::string_view project, CollectionPages const& collections)
{
    Diagnostic diagnostic = diagnose(failure.error, project, collections);
    if (!diagnostic.hint)
        diagnostic.hint = note_hint(failure.note);
    if (!diagnostic.hint) {
        if (failure.error.code == ErrorCode::MissingCopySource)
            diagnostic.hint = "it is listed in copy_files in config.rux";
        else if (failure.error.code == ErrorCode::InvalidCopyEntry)
            diagnostic.hint = "every copy_files entry must end in a name of its own, not \"\", \".\", \"..\" or \"/\"";
    }
    return diagnostic;
}

}  // namespace

std::vector<Diagnostic> output_warnings(std::string_view project, SiteConfig const& config)
{
    std::vector<Diagnostic> warnings;
    for (std::string const& folder : sources_holding_output(project, config)) {
        SiteError error{"\"dist_dir\" is \"" + display_path(config.dist_dir)
                            + "\", which is or lies inside the source folder \"" + display_path(folder)
                            + "\": each build fills that folder with output, and the next build reads what it wrote.",
                        "config.rux"};
        if (auto text = read_file(join_path(project, "config.rux"))) {
            error.position = entry_position(*text, "dist_dir");
            error.text = std::make_shared<std::string const>(std::move(*text));
        }
        Diagnostic warning = diagnose(error, project);
        warning.severity = Severity::Warning;
        warning.hint = "set \"dist_dir\" to a directory of its own, outside every source folder";
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

namespace {

struct Checked {
    std::vector<Diagnostic> diagnostics;
    std::size_t files = 0;
    std::map<std::string, std::vector<std::size_t>> strays;  // by file: the offsets of its stray characters
};

// The build's own pass, going on past failures, played against a model of a fresh output.
Checked check(std::string const& project)
{
    OutputModel model(project);
    // Markdown habits are looked for in each page's text as the pass reads it, by the page's
    // name in the pass's list of files; most pages have none.
    std::mutex habits_mutex;
    std::unordered_map<std::string, std::vector<Diagnostic>> habits;
    // Drafts are shown, as serve shows them.
    PassOptions options{.on_failure = OnFailure::GoOn, .drafts = Drafts::Include, .name_files = true};
    options.page_text = [&](std::string const& path, std::string_view text) {
        if (!may_warn_of_habits(text))
            return;
        std::string file = project_relative(display_path(path), project);
        std::vector<Diagnostic> found = habit_warnings(file, text);
        if (found.empty())
            return;
        std::lock_guard lock(habits_mutex);
        habits.try_emplace(std::move(file), std::move(found));
    };
    PassReport report = run_site_pass(project, model, std::move(options));
    keep_until_exit(std::move(report.pages));
    Checked checked;
    checked.files = report.files.size();
    for (PassFailure const& failure : report.failures) {
        // A page body is reported stray character by stray character.
        if (auto lint = lint_page_failure(failure.error, project)) {
            std::ranges::move(lint->diagnostics, std::back_inserter(checked.diagnostics));
            checked.strays.insert_or_assign(failure.error.file, std::move(lint->strays));
            continue;
        }
        checked.diagnostics.push_back(diagnostic_of(failure, project, report.collections));
    }
    if (report.config)
        for (Diagnostic& warning : output_warnings(project, *report.config))
            checked.diagnostics.push_back(std::move(warning));
    // Markdown habits build, so they come after every error, page by page.
    for (std::string const& file : report.files)
        if (auto found = habits.find(file); found != habits.end())
            std::ranges::move(found->second, std::back_inserter(checked.diagnostics));
    return checked;
}

std::string plural(std::size_t count, std::string_view word)
{
    return std::to_string(count) + " " + std::string{word} + (count == 1 ? "" : "s");
}

// A line per file written or left alone, then the count.
std::string fix_report(std::vector<FixOutcome> const& outcomes, std::string_view project)
{
    std::string lines;
    std::size_t characters = 0, files = 0;
    for (FixOutcome const& outcome : outcomes) {
        if (!outcome.problem.empty()) {
            lines += "not fixed: " + shown_path(project, outcome.file) + ": " + outcome.problem + "\n";
            continue;
        }
        lines += "fixed: " + shown_path(project, outcome.file) + " (" + plural(outcome.characters, "character") + ")\n";
        characters += outcome.characters;
        ++files;
    }
    return lines + plural(characters, "character") + " fixed in " + plural(files, "file") + ".\n";
}

// Prints the diagnostics and the summary; returns the exit status.
int print_report(Checked const& checked, std::string const& format)
{
    std::string out;
    for (Diagnostic const& diagnostic : checked.diagnostics) {
        if (format == "json")
            out += format_json(diagnostic);
        else if (format == "line")
            out += format_line(diagnostic);
        else
            out += format_text(diagnostic);
    }
    auto const warnings =
        static_cast<std::size_t>(std::ranges::count(checked.diagnostics, Severity::Warning, &Diagnostic::severity));
    std::size_t const errors = checked.diagnostics.size() - warnings;
    std::string summary = plural(checked.files, "file") + " checked, " + plural(errors, "error")
        + (warnings == 0 ? "" : " and " + plural(warnings, "warning")) + " found.\n";
    // JSON lines stay alone on standard output and end in a summary object; the sentence is for people.
    if (format == "json") {
        out += format_json_summary(checked.files, checked.diagnostics);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputs(summary.c_str(), stderr);
    } else {
        out += summary;
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
    return errors == 0 ? 0 : 1;
}

}  // namespace

int run_check(Arguments const& args)
{
    std::string const format = args.value("--format").value_or("text");
    Checked checked = check(args.operand());
    if (!args.has("--fix"))
        return print_report(checked, format);
    // The strays are rewritten, then the project is checked again for what is left.
    std::string lines = fix_report(fix_stray_characters(args.operand(), checked.strays), args.operand());
    std::fputs(lines.c_str(), format == "json" ? stderr : stdout);
    return print_report(check(args.operand()), format);
}

}  // namespace verdel::dev
