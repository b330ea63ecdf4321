// The application record: a registry of arguments, the parser that matches command-line words
// against it, and the queries the program asks afterwards. The App owns all its strings; the
// references its accessors return stay valid until the App changes or goes away.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ottle/error.h"

namespace ottle {

// An argument is a switch given as a plain word, as "--name" or as "-" and its first letter.
struct Arg {
    std::string name;
    std::string description;
    bool takes_data = false;

    friend bool operator==(Arg const&, Arg const&) = default;
};

struct ParsedArg {
    std::string name;  // the registered name, also when it was given by its letter
    std::optional<std::string> data;

    friend bool operator==(ParsedArg const&, ParsedArg const&) = default;
};

class App {
public:
    App(std::string name, std::string version);

    [[nodiscard]] Result<void> add_arg(std::string name, bool takes_data, std::string description);
    [[nodiscard]] Result<Arg> find_arg(std::string_view name) const;

    // Succeeds once; a parse that yields no entries leaves the App able to parse again, and a
    // failed parse leaves nothing behind.
    [[nodiscard]] Result<void> parse_args(std::span<std::string const> words);

    [[nodiscard]] Result<ParsedArg> find_parsed(std::string_view name) const;
    bool was_used(std::string_view name) const;
    [[nodiscard]] Result<std::string> get_data(std::string_view name) const;

    std::string const& name() const { return m_name; }
    std::string const& version() const { return m_version; }
    std::vector<Arg> const& args() const { return m_args; }
    std::vector<ParsedArg> const& parsed() const { return m_parsed; }

private:
    // Index of the argument registered under exactly this name, if any.
    std::optional<std::size_t> index_of(std::string_view name) const;

    std::string m_name;
    std::string m_version;
    std::vector<Arg> m_args;
    std::vector<ParsedArg> m_parsed;
    // Name -> position in m_args, so lookups stay cheap however many arguments there are.
    std::map<std::string, std::size_t, std::less<>> m_by_name;
    // First character of a name -> how many names start with it, and the first of them.
    struct LetterEntry {
        std::size_t count = 0;
        std::size_t first = 0;
    };
    std::map<std::string, LetterEntry, std::less<>> m_by_letter;
};

}  // namespace ottle
