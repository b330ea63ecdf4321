// The value tree a layout reads. Nodes are immutable once built and shared by pointer, so many
// renders can hold the same large subtree (the site, the data files) without copying it.
// A null ValuePtr anywhere in a tree reads as the null value.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace layout {

struct Value;
using ValuePtr = std::shared_ptr<Value const>;
using Array = std::vector<ValuePtr>;
using Object = std::map<std::string, ValuePtr, std::less<>>;   // std::string's < is byte-wise: keys sorted

struct Value {
    std::variant<std::monostate, bool, std::int64_t, std::string, Array, Object> node;

    // Frees deep trees with a work list instead of one stack frame per level.
    ~Value();
};

// One shared null node.
[[nodiscard]] ValuePtr null_value();

[[nodiscard]] ValuePtr make_value(std::string text);
[[nodiscard]] ValuePtr make_value(std::string_view text);
[[nodiscard]] ValuePtr make_value(char const* text);   // else a literal would pick the bool overload
[[nodiscard]] ValuePtr make_value(Array elements);
[[nodiscard]] ValuePtr make_value(Object members);
[[nodiscard]] ValuePtr make_value(bool flag);
[[nodiscard]] ValuePtr make_number(std::int64_t number);

template <std::integral T>
    requires(!std::same_as<T, bool>)
[[nodiscard]] ValuePtr make_value(T number)
{
    return make_number(static_cast<std::int64_t>(number));
}

} // namespace layout
