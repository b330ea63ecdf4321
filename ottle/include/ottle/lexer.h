// Splits the argument words into tokens by their leading dashes only; it knows no argument names
// and never fails. Tokens own their text, so they may outlive the words they came from.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace ottle {

enum class ArgTokenKind { Data, ShortFlag, LongFlag };

struct ArgToken {
    std::string text;  // Data: the whole word; ShortFlag: one character; LongFlag: the word without "--"
    ArgTokenKind kind;

    friend bool operator==(ArgToken const&, ArgToken const&) = default;
};

// The words come without the program's own name.
std::vector<ArgToken> lex_args(std::span<std::string const> words);

}  // namespace ottle
