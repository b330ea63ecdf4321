// verdel-dev's command line as a table: each command names its operand and its options, and one
// parser gives every command the same habits. `--help` (or `-h`) after a command prints its usage
// line and exits 0; bad usage prints a message and the usage line and exits 2.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace verdel::dev {

struct OptionSpec {
    std::string_view name;  // "--port"
    std::string_view value;  // what follows it in the usage ("N"); empty for a switch
    std::vector<std::string_view> choices = {};  // when given, the only values taken (usage: "a|b")
};

class Arguments;

struct CommandSpec {
    std::string_view name;
    std::string_view operand;  // "DIR": one operand is required; empty: none is taken
    std::vector<OptionSpec> options;
    std::string_view summary;  // for the command list of `verdel-dev help`
    std::string_view missing;  // the message when the operand is missing
    std::string_view extra;  // the message for a second operand; "{}" stands for it
    int (*run)(Arguments const&);
};

// What one command was given, checked against its table row.
class Arguments {
public:
    Arguments(CommandSpec const& command, std::string operand, std::vector<std::pair<std::string, std::string>> given)
        : m_command(&command), m_operand(std::move(operand)), m_given(std::move(given))
    {}

    std::string const& operand() const { return m_operand; }
    // Whether the option was given at all.
    bool has(std::string_view option) const;
    // The value given last for the option.
    std::optional<std::string> value(std::string_view option) const;
    // Prints "verdel-dev COMMAND: message" and the usage line on standard error; returns 2.
    int usage_error(std::string const& message) const;

private:
    CommandSpec const* m_command;
    std::string m_operand;
    std::vector<std::pair<std::string, std::string>> m_given;
};

// "Usage: verdel-dev check DIR [--format text|json|line]\n"
std::string usage_line(CommandSpec const& command);

// Runs the command the words name (the words after the program's name); returns the exit status.
int run_command_line(std::span<CommandSpec const> commands, std::vector<std::string> const& words);

}  // namespace verdel::dev
