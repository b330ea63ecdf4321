/*
 * Turns the words of a command line into one result text or one error. run registers the commands
 * with an ottle::App, parses the words after the program name and calls the handler of the first
 * entry in dispatch_order that the app reports as used. The handlers take their project path from
 * that same app, so parsing has to come first. Failures from ottle are wrapped as
 * SourceKind::OttleError on the way out.
 */
#include "verdel/commands.h"

#include <array>
#include <string_view>

#include "ottle/app.h"
#include "ottle/help.h"
#include "support/try.h"
#include "verdel/build.h"
#include "verdel/output.h"
#include "verdel/path.h"

namespace verdel {

namespace {

struct Command {
    std::string_view name;
    bool takes_data;
    std::string_view description;
};

// Registration order matters: it decides letter lookup and the order of the usage text.
constexpr std::array<Command, 5> command_table{{
    {"build", true, "builds a Verdel project"},
    {"test", true, "tests whether a Verdel project can be built"},
    {"clean", true, "cleans a Verdel project"},
    {"version", false, "displays version information"},
    {"help", false, "displays usage information"},
}};

constexpr std::string_view no_command_message = "Unrecognized argument(s).\nUse the \"--help\" flag.";

std::string quoted(std::string_view path) { return "\"" + display_path(path) + "\""; }

Result<std::string> project_path(ottle::App const& app, std::string_view command)
{
    return wrap(SourceKind::OttleError, app.get_data(command));
}

Result<std::string> clean_command(ottle::App const& app)
{
    std::string path = TRY(project_path(app, "clean"));
    TRY_VOID(clean_project(path));
    return "Project at path " + quoted(path) + " cleaned.";
}

Result<std::string> build_command(ottle::App const& app)
{
    std::string path = TRY(project_path(app, "build"));
    TRY_VOID(build_project(path));
    return "Project at path " + quoted(path) + " built.";
}

// Runs the same build as build_command, so a test writes the site to disk too; only the result
// text differs, by adding the count.
Result<std::string> test_command(ottle::App const& app)
{
    std::string path = TRY(project_path(app, "test"));
    // The count of the pages the build itself wrote.
    std::size_t count = TRY(build_project(path));
    return "Project at path " + quoted(path) + " with " + std::to_string(count) + " files tested.";
}

Result<std::string> version_command(ottle::App const& app) { return app.name() + " v." + app.version(); }

Result<std::string> help_command(ottle::App const& app) { return wrap(SourceKind::OttleError, ottle::usage_text(app)); }

using Handler = Result<std::string> (*)(ottle::App const&);

struct Dispatch {
    std::string_view name;
    Handler handler;
};

// The order is the precedence: if both build and clean were used, clean runs and build does not.
// Each name must also stand in command_table, because the app is asked about it by name.
constexpr std::array<Dispatch, 5> dispatch_order{{
    {"clean", clean_command},
    {"build", build_command},
    {"test", test_command},
    {"version", version_command},
    {"help", help_command},
}};

}  // namespace

Result<ottle::App> make_app()
{
    ottle::App app{"Verdel", "0.2.0"};
    for (Command const& command : command_table)
        TRY_VOID(wrap(SourceKind::OttleError,
                      app.add_arg(std::string{command.name}, command.takes_data, std::string{command.description})));
    return app;
}

namespace {

// The first used command in dispatch order, or the "no command" failure.
Result<Dispatch const*> dispatched(ottle::App const& app)
{
    for (Dispatch const& entry : dispatch_order)
        if (app.was_used(entry.name))
            return &entry;
    return fail(std::string{no_command_message});
}

}  // namespace

// Makes the same choice as run but returns the name without calling the handler. The app must have
// parsed its words already.
Result<std::string> chosen_command(ottle::App const& app)
{
    Dispatch const* entry = TRY(dispatched(app));
    return std::string{entry->name};
}

Result<std::string> run(std::span<std::string const> words)
{
    ottle::App app = TRY(make_app());
    // The first word is the program name, so a command needs at least two. The check also keeps
    // subspan(1) within range when words is empty.
    if (words.size() < 2)
        return fail(std::string{no_command_message});
    TRY_VOID(wrap(SourceKind::OttleError, app.parse_args(words.subspan(1))));
    Dispatch const* entry = TRY(dispatched(app));
    return entry->handler(app);
}

}  // namespace verdel
