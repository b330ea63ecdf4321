// The document tree of one configuration text: a list of nodes, one per statement, in document
// order with duplicates and comments kept. Nodes own everything they hold and are move-only, so
// a deep tree is never copied by accident; destroying one is iterative at any depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace rux {

class Node;
using Body = std::vector<Node>;

// Kinds in the order of Node's alternatives.
enum class NodeKind {
    Comment,
    BooleanEntry,
    StringEntry,
    FloatEntry,
    IntegerEntry,
    BooleanArray,
    FloatArray,
    IntegerArray,
    StringArray,
    Section,
    SectionArray,
};

struct Comment {};
struct BooleanEntry {
    std::string key;
    bool value = false;
};
struct StringEntry {
    std::string key;
    std::string value;
};
struct FloatEntry {
    std::string key;
    double value = 0;
};
struct IntegerEntry {
    std::string key;
    std::uint64_t value = 0;
};
struct BooleanArray {
    std::string key;
    // One byte a value, 0 or 1: std::vector<bool> alone would make this the largest node kind.
    std::vector<std::uint8_t> values;
};
struct FloatArray {
    std::string key;
    std::vector<double> values;
};
struct IntegerArray {
    std::string key;
    std::vector<std::uint64_t> values;
};
struct StringArray {
    std::string key;
    std::vector<std::string> values;
};
struct Section {
    std::string key;
    Body body;
};
struct SectionArray {
    std::string key;
    std::vector<Body> bodies;
    // The token index of each empty body's opening marker, by body; null when no body is empty,
    // so the common case costs nothing and the node is no larger than a string entry.
    std::unique_ptr<std::size_t[]> empty_openings;

    // The token index of a body's opening marker: a body with nodes opens just before its first
    // node's key.
    [[nodiscard]] std::size_t opening(std::size_t body) const;
};

class Node {
public:
    using Value = std::variant<Comment, BooleanEntry, StringEntry, FloatEntry, IntegerEntry, BooleanArray, FloatArray,
                               IntegerArray, StringArray, Section, SectionArray>;

    Node() = default;
    template <typename Alternative>
        requires std::is_constructible_v<Value, Alternative&&>
                     && (!std::is_same_v<std::remove_cvref_t<Alternative>, Node>)
    Node(Alternative&& alternative, std::size_t where = 0) : value(std::forward<Alternative>(alternative)), place(where)
    {}

    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    Node(Node const&) = delete;
    Node& operator=(Node const&) = delete;
    ~Node();

    [[nodiscard]] NodeKind kind() const { return static_cast<NodeKind>(value.index()); }
    // The statement's key; empty for a comment.
    [[nodiscard]] std::string_view key() const;
    // The index of the key's token: two before the value's, past the assignment.
    [[nodiscard]] std::size_t key_place() const { return kind() == NodeKind::Comment ? place : place - 2; }

    template <typename Alternative>
    [[nodiscard]] Alternative const* get() const
    {
        return std::get_if<Alternative>(&value);
    }
    template <typename Alternative>
    [[nodiscard]] Alternative* get()
    {
        return std::get_if<Alternative>(&value);
    }

    Value value;
    // Where the statement was written: the index of its value's first token (a comment's own
    // token) in the token list it was parsed from. Record filling turns it into a line and a
    // column for its messages.
    std::size_t place = 0;
};

// The kind's name ("Section", "StringEntry", ...).
[[nodiscard]] std::string_view node_kind_name(NodeKind kind);

}  // namespace rux
