// Compiling a layout text into a Template: every syntax error is found here, before any output.
// A Template owns all its text (it keeps no view into the layout text) and is a flat list of
// instructions; blocks become jumps, so neither rendering nor destruction recurses per level.
#pragma once

#include "layout/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace layout {

// Line counts from 1; column is the byte offset from the last line feed.
struct Place {
    std::size_t line = 1;
    std::size_t column = 0;
};

namespace detail {

enum class Keyword : std::uint8_t { None, Index, First, Last, Root };

struct Step {
    std::string text;
    std::size_t index = 0;   // the number of an index step, saturated
    std::size_t column = 0;
    bool is_index = false;
};

inline constexpr std::size_t no_scope = static_cast<std::size_t>(-1);

// Steps as written; a loop keyword is also kept as its one step, since in some places
// (formatter, with, call) it is looked up as an ordinary name. Scopes follow the nesting of
// for and with blocks, so the scope a path starts from is known when compiling.
struct Path {
    std::vector<Step> steps;
    std::size_t line = 1;
    std::size_t scope = no_scope;   // the scope level named by the first step, else the root
    std::size_t loop = no_scope;    // the innermost enclosing loop's scope level
    Keyword keyword = Keyword::None;
};

struct Literal {
    std::string text;
};
struct Print {
    Path path;
    std::string formatter;
    Place tag;
    Place formatter_place;
    bool has_formatter = false;
};
struct Branch {   // if: runs on when the condition holds, else jumps to on_false
    Path path;
    std::size_t on_false = 0;
    bool negated = false;
};
struct Jump {
    std::size_t target = 0;
};
struct LoopStart {   // for: jumps to after when the array is empty
    Path path;
    std::string name;
    std::size_t after = 0;
};
struct LoopEnd {
    std::size_t start = 0;
};
struct ScopeStart {
    Path path;
    std::string name;
};
struct ScopeEnd {};
struct Call {
    std::string name;
    Path path;
    Place tag;
    Place name_place;
};

using Instruction = std::variant<Literal, Print, Branch, Jump, LoopStart, LoopEnd, ScopeStart, ScopeEnd, Call>;

} // namespace detail

struct Template {
    std::vector<detail::Instruction> instructions;
    std::size_t literal_bytes = 0;   // a first guess at the output size
};

[[nodiscard]] Result<Template> compile(std::string_view text);

} // namespace layout
