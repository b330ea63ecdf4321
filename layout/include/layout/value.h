// The value tree a layout reads. Nodes are immutable once built and shared by pointer, so many
// renders can hold the same large subtree (the site, the data files) without copying it.
// A null ValuePtr anywhere in a tree reads as the null value.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace layout {

struct Value;
using ValuePtr = std::shared_ptr<Value const>;
using Array = std::vector<ValuePtr>;

// An object's members, kept sorted by key (byte-wise) in one contiguous block: pages have a few
// members each and there are many pages, so this is far smaller than a node-based map. The
// interface is the part of std::map the engine and its callers use.
class Object {
public:
    using value_type = std::pair<std::string, ValuePtr>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    Object() = default;
    // Like a map: for a key given twice, the first wins.
    Object(std::initializer_list<std::pair<std::string const, ValuePtr>> members);

    [[nodiscard]] const_iterator begin() const { return m_members.begin(); }
    [[nodiscard]] const_iterator end() const { return m_members.end(); }
    [[nodiscard]] std::size_t size() const { return m_members.size(); }
    [[nodiscard]] bool empty() const { return m_members.empty(); }
    void reserve(std::size_t count) { m_members.reserve(count); }

    [[nodiscard]] const_iterator find(std::string_view key) const;
    // The same, trying the member at hint first; hint is set to where key was found.
    [[nodiscard]] const_iterator find(std::string_view key, std::uint32_t& hint) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != end(); }
    // Throws std::out_of_range for a missing key, like std::map::at.
    [[nodiscard]] ValuePtr const& at(std::string_view key) const;

    // Adds the member unless the key is present; returns where the key is and whether it was added.
    std::pair<const_iterator, bool> emplace(std::string key, ValuePtr value);
    // The same; appending in key order is constant time whatever the hint.
    const_iterator emplace_hint(const_iterator hint, std::string key, ValuePtr value);
    // Adds the member or replaces the value of the key.
    std::pair<const_iterator, bool> insert_or_assign(std::string key, ValuePtr value);

    // Keeps the member of key out of the keys that lookup messages list, while it is found as
    // ever: a member added after those messages were settled. An insertion clears every mark.
    void unlist(std::string_view key);
    [[nodiscard]] bool listed(const_iterator member) const;

    friend bool operator==(Object const&, Object const&) = default;

private:
    std::vector<value_type>::iterator lower_bound(std::string_view key);
    std::vector<value_type> m_members;
    std::uint64_t m_unlisted = 0;  // bit i marks member i; fits beside the vector in a Value
};

// An object of fixed members that sit side by side, as a program lays out a record it makes many
// of (a site's pages): the records of one kind share one table of keys, so a member costs no key
// string and no node of its own. Read as an Object is: found, listed, tested, refused alike.
struct Record {
    std::span<std::string const> keys;  // sorted byte-wise; outlives every record of the kind
    Value const* members = nullptr;  // one per key, in the keys' order

    // The member of key, or null; the same, trying the member at hint first and setting it to
    // where key was found.
    [[nodiscard]] Value const* find(std::string_view key) const;
    [[nodiscard]] Value const* find(std::string_view key, std::uint32_t& hint) const;

    // The same record, not merely equal members.
    friend bool operator==(Record const& a, Record const& b)
    {
        return a.keys.data() == b.keys.data() && a.keys.size() == b.keys.size() && a.members == b.members;
    }
};

// A string node holds its text (std::string) or views text that its owner keeps alive beside it
// (std::string_view: a record's strings, kept in one block of text).
struct Value {
    std::variant<std::monostate, bool, std::int64_t, std::string, Array, Object, std::string_view, Record> node;

    // Frees deep trees with a work list instead of one stack frame per level.
    ~Value();
};

// How messages name the kind of a value: "null", "a boolean", "a number", "a string", "an array", "an object".
[[nodiscard]] std::string_view kind_name(Value const& value);

// The text of a string node, either form; none for every other kind.
[[nodiscard]] inline std::optional<std::string_view> text_of(Value const& value)
{
    if (auto const* text = std::get_if<std::string>(&value.node))
        return *text;
    if (auto const* view = std::get_if<std::string_view>(&value.node))
        return *view;
    return std::nullopt;
}

// One shared null node.
[[nodiscard]] ValuePtr null_value();

[[nodiscard]] ValuePtr make_value(std::string text);
[[nodiscard]] ValuePtr make_value(std::string_view text);
[[nodiscard]] ValuePtr make_value(char const* text);  // else a literal would pick the bool overload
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

}  // namespace layout
