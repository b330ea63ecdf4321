// Compiling a layout text into a Template: every syntax error is found here, before any output.
// A Template owns all its text (it keeps no view into the layout text) and is a flat list of
// instructions; blocks become jumps, so neither rendering nor destruction recurses per level.
#pragma once

#include "layout/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace layout {

// Line counts from 1; column is the byte offset from the last line feed, as messages show it;
// character is the 1-based column in code points, for error positions.
struct Place {
    std::size_t line = 1;
    std::size_t column = 0;
    std::size_t character = 1;
};

namespace detail {

enum class Keyword : std::uint8_t { None, Index, First, Last, Root };

struct Step {
    std::string text;
    std::size_t index = 0;  // the number of an index step, saturated
    std::size_t column = 0;
    std::size_t character = 1;
    bool is_index = false;
    // Where in an object's members this name was found last: the objects a step meets are mostly
    // of one shape (every page's record), so one compare there usually settles the lookup. Only
    // a hint, checked on every use, so a stale one costs a search and never a wrong value.
    mutable std::uint32_t member_hint = 0;
};

inline constexpr std::size_t no_scope = static_cast<std::size_t>(-1);

// Steps as written; a loop keyword is also kept as its one step, since in some places
// (formatter, with, call) it is looked up as an ordinary name. Scopes follow the nesting of
// for and with blocks, so the scope a path starts from is known when compiling.
struct Path {
    std::vector<Step> steps;
    std::size_t line = 1;
    std::size_t scope = no_scope;  // the scope level named by the first step, else the root
    std::size_t loop = no_scope;  // the innermost enclosing loop's scope level
    Keyword keyword = Keyword::None;
};

struct Literal {
    std::string text;
};
// A formatter named after a bar, and where its name starts.
struct Stage {
    std::string name;
    Place place;
};
struct Print {
    Path path;
    std::string formatter;
    Place tag;
    Place formatter_place;
    bool has_formatter = false;
    // The formatters after the first one, left to right; chains are rare, so they are held apart.
    std::shared_ptr<std::vector<Stage> const> chain;
};
// One side of a comparison: a path, or a quoted string.
struct Operand {
    Path path;
    std::string literal;
    bool is_literal = false;
};

enum class Test : std::uint8_t { Equal, NotEqual };

struct Comparison {
    Operand left;
    Operand right;
    Test test = Test::Equal;
    // The whole text read as one path, as it was before comparisons: when that names a value,
    // the old meaning holds, so a template that rendered before renders the same.
    std::optional<Path> whole;
};

// Comparisons and orders are rare, so they are held apart to keep every instruction small.
struct Branch {  // if: runs on when the condition holds, else jumps to on_false
    Path path;  // the value tested, unless it is a comparison
    std::shared_ptr<Comparison const> comparison;
    std::size_t on_false = 0;
    bool negated = false;
};
struct Jump {
    std::size_t target = 0;
};
enum class Order : std::uint8_t { Ascending, Descending };

struct Ordering {
    Path key;  // read from each element
    Order order = Order::Ascending;
    std::optional<Path> whole;  // the source and order read as one path, as for Comparison
};

struct LoopStart {  // for: jumps to after when the array is empty
    Path path;
    std::string name;
    std::shared_ptr<Ordering const> ordering;  // none: the array's own order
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

}  // namespace detail

struct Template {
    std::vector<detail::Instruction> instructions;
    std::size_t literal_bytes = 0;  // a first guess at the output size
};

[[nodiscard]] Result<Template> compile(std::string_view text);

// Whether rendering compiled can read a member called name other than by the path owner.name
// from the root: through a loop's element, a with scope, an ordering key, a longer path, or as
// the root of a called template. When no template can, a caller may hold a placeholder in place
// of name's value in every object but owner (the member stays, so lookups fail the same way).
[[nodiscard]] bool reads_member_elsewhere(Template const& compiled, std::string_view name, std::string_view owner);

// Whether test holds for some path that rendering compiled reads (printed, tested, compared,
// looped over, ordered by, scoped or handed to a call), in the order written; stops at the first.
[[nodiscard]] bool any_path(Template const& compiled, std::function<bool(detail::Path const&)> const& test);

}  // namespace layout
