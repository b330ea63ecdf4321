/*
 * Turns the words of a command line into one call of a command's run function, driven by a table
 * of CommandSpec rows. run_command_line answers requests for help itself and otherwise finds the
 * row by name; run parses the remaining words against that row and passes them on as Arguments.
 * Usage texts are built from the same rows, so the options shown are the ones the parser accepts.
 * Help that was asked for goes to stdout with status 0, a usage error to stderr with status 2.
 */
#include "dev/command_line.h"

#include <algorithm>
#include <cstdio>

namespace verdel::dev {

namespace {

constexpr std::string_view help_word = "help";

// Options go in brackets, choices joined by "|": the check row gives "check DIR [--format
// text|json|line] [--fix]".
std::string synopsis(CommandSpec const& command)
{
    std::string text{command.name};
    if (!command.operand.empty()) {
        text += ' ';
        text += command.operand;
    }
    for (OptionSpec const& option : command.options) {
        text += " [";
        text += option.name;
        if (!option.choices.empty()) {
            text += ' ';
            for (std::size_t i = 0; i < option.choices.size(); ++i)
                text += (i == 0 ? "" : "|") + std::string{option.choices[i]};
        } else if (!option.value.empty()) {
            text += ' ';
            text += option.value;
        }
        text += ']';
    }
    return text;
}

// The command list `verdel-dev help` prints, help itself last.
std::string program_usage(std::span<CommandSpec const> commands)
{
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (CommandSpec const& command : commands)
        rows.emplace_back(synopsis(command), command.summary);
    rows.emplace_back(std::string{help_word} + " [COMMAND]", "shows this text, or the usage of COMMAND");
    // The widest left column sets the width, so the subtraction below cannot wrap and at least two
    // spaces part the columns.
    std::size_t width = 0;
    for (auto const& row : rows)
        width = std::max(width, row.first.size());
    std::string text = "Usage: verdel-dev COMMAND [ARGS]\n\nCommands:\n";
    for (auto const& [left, right] : rows)
        text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string{right} + "\n";
    return text;
}

// Returns the status too, so a caller can end with it. An empty command drops the name and its
// space: "verdel-dev: unknown command ...".
int refuse(std::string_view command, std::string const& message, std::string const& usage)
{
    std::fprintf(stderr, "verdel-dev%s%s: %s\n%s", command.empty() ? "" : " ", std::string{command}.c_str(),
                 message.c_str(), usage.c_str());
    return 2;
}

// Parses left to right and stops at the first error; the command itself runs only once every word
// has been accepted.
int run(CommandSpec const& command, std::span<std::string const> words)
{
    std::string usage = usage_line(command);
    std::optional<std::string> operand;
    std::vector<std::pair<std::string, std::string>> given;
    // A request for help wins over whatever else is wrong with the words.
    if (std::ranges::any_of(words, [](std::string_view word) { return word == "--help" || word == "-h"; })) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        // A lone "-" is an operand; a directory named "-x" has to be written "./-x".
        if (!word.starts_with('-') || word == "-") {
            if (command.operand.empty() || operand) {
                std::string message{command.extra};
                // Only the first "{}" takes the word; a message without one is printed as it
                // stands.
                if (auto at = message.find("{}"); at != std::string::npos)
                    message.replace(at, 2, word);
                return refuse(command.name, message, usage);
            }
            operand = word;
            continue;
        }
        // Without "=", find gives npos and name is the whole word, so a name shorter than word
        // means a value was attached, even an empty one.
        std::string_view name = word.substr(0, word.find('='));
        auto option = std::ranges::find(command.options, name, &OptionSpec::name);
        if (option == command.options.end())
            return refuse(command.name, "unknown option \"" + std::string{word} + "\"", usage);
        std::string value;
        if (option->value.empty() && option->choices.empty()) {
            if (name.size() < word.size())
                return refuse(command.name, std::string{name} + " takes no value", usage);
        } else if (name.size() < word.size()) {
            value = word.substr(name.size() + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like, and the increment keeps the loop from
            // reading it again.
            value = words[++i];
        } else {
            return refuse(command.name, std::string{name} + " needs a value", usage);
        }
        if (!option->choices.empty() && std::ranges::find(option->choices, value) == option->choices.end()) {
            // Three choices read "text, json or line".
            std::string allowed;
            for (std::size_t k = 0; k < option->choices.size(); ++k)
                allowed += (k == 0                                ? ""
                                : k + 1 == option->choices.size() ? " or "
                                                                  : ", ")
                    + std::string{option->choices[k]};
            return refuse(command.name, std::string{name} + " is " + allowed + ", not \"" + value + "\"", usage);
        }
        given.emplace_back(name, std::move(value));
    }
    // Checked after the loop, so a bad option is reported before a missing operand. An empty word
    // counts as given.
    if (!command.operand.empty() && !operand)
        return refuse(command.name, std::string{command.missing}, usage);
    return command.run(Arguments(command, operand.value_or(""), std::move(given)));
}

}  // namespace

bool Arguments::has(std::string_view option) const
{
    return std::ranges::find(m_given, option, &std::pair<std::string, std::string>::first) != m_given.end();
}

// Searched from the back, so the last of repeated options wins: "--format json --format=text"
// gives "text". A flag that was given yields an empty string, not none.
std::optional<std::string> Arguments::value(std::string_view option) const
{
    for (auto at = m_given.rbegin(); at != m_given.rend(); ++at)
        if (at->first == option)
            return at->second;
    return std::nullopt;
}

// For what the parser cannot judge: a command refuses in the same form and with the same status.
int Arguments::usage_error(std::string const& message) const
{
    return refuse(m_command->name, message, usage_line(*m_command));
}

std::string usage_line(CommandSpec const& command) { return "Usage: verdel-dev " + synopsis(command) + "\n"; }

int run_command_line(std::span<CommandSpec const> commands, std::vector<std::string> const& words)
{
    std::string usage = program_usage(commands);
    if (words.empty()) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    std::string_view first = words[0];
    if (first == help_word || first == "--help" || first == "-h") {
        // "--help" and "-h" ignore what follows them; only "help" goes on to read a command name.
        if (words.size() == 1 || (first != help_word && words.size() > 1)) {
            std::fputs(usage.c_str(), stdout);
            return 0;
        }
        std::string help_usage = "Usage: verdel-dev help [COMMAND]\n";
        if (words.size() > 2)
            return refuse(help_word, "one command only", help_usage);
        if (words[1] == "--help" || words[1] == "-h") {
            std::fputs(help_usage.c_str(), stdout);
            return 0;
        }
        auto named = std::ranges::find(commands, std::string_view{words[1]}, &CommandSpec::name);
        if (named == commands.end())
            return refuse(help_word, "unknown command \"" + words[1] + "\"", help_usage);
        std::fputs(usage_line(*named).c_str(), stdout);
        return 0;
    }
    auto command = std::ranges::find(commands, first, &CommandSpec::name);
    if (command == commands.end())
        return refuse("", "unknown command \"" + words[0] + "\"", usage);
    // Drops the command's name; with nothing after it the span is empty, and run reports the
    // missing operand.
    return run(*command, std::span{words}.subspan(1));
}

}  // namespace verdel::dev
