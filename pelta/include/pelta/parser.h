// Parser of the pelta markup: tokens become a flat list of statements holding inline elements.
// Every node owns its children and texts. Trees of any depth are destroyed without deep recursion;
// copying and comparing trees recurse, so keep those for shallow trees (tests, tools).
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pelta/error.h"
#include "pelta/lexer.h"

namespace pelta {

struct InlineElement;

struct Text {
    std::string text;
    bool operator==(Text const&) const = default;
};
struct Code {
    std::string text;
    bool operator==(Code const&) const = default;
};
struct Image {
    std::string alt;
    std::string url;
    bool operator==(Image const&) const = default;
};
struct Link {
    std::string alt;  // empty for a link written [text](address), which gets no alt attribute
    std::string text;
    std::string url;
    bool operator==(Link const&) const = default;
};
struct ListItem {
    std::vector<InlineElement> children;
    bool operator==(ListItem const&) const = default;
};
struct Bold {
    std::vector<InlineElement> children;
    bool operator==(Bold const&) const = default;
};
struct Italic {
    std::vector<InlineElement> children;
    bool operator==(Italic const&) const = default;
};

struct InlineElement {
    using Node = std::variant<Text, Code, Image, Link, ListItem, Bold, Italic>;
    Node node;

    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, InlineElement> && std::is_constructible_v<Node, T &&>)
    InlineElement(T&& value) : node(std::forward<T>(value))
    {}
    InlineElement(InlineElement const&) = default;
    InlineElement(InlineElement&&) noexcept = default;
    InlineElement& operator=(InlineElement const&) = default;
    InlineElement& operator=(InlineElement&&) noexcept = default;
    ~InlineElement();  // tears nested spans down with a heap stack instead of recursion

    bool operator==(InlineElement const&) const = default;
};

struct Comment {
    bool operator==(Comment const&) const = default;
};
struct Paragraph {
    std::vector<InlineElement> elements;
    bool operator==(Paragraph const&) const = default;
};
struct List {
    std::vector<InlineElement> items;  // each a ListItem
    bool operator==(List const&) const = default;
};
struct Heading {
    std::vector<InlineElement> elements;
    std::size_t level = 1;
    bool operator==(Heading const&) const = default;
};

// Lines that start with "> ", each a paragraph of its own.
struct Quote {
    std::vector<Paragraph> paragraphs;
    bool operator==(Quote const&) const = default;
};
// The lines between a "<<<" line and a ">>>" line, as written; each ends in "\n".
struct CodeBlock {
    std::string language;  // empty when the fence names none
    std::string text;
    bool operator==(CodeBlock const&) const = default;
};

struct Statement {
    std::variant<Comment, Paragraph, List, Heading, Quote, CodeBlock> node;
    bool operator==(Statement const&) const = default;
};

// The first failure ends the parse; nothing partial is returned. Nesting depth is unbounded.
[[nodiscard]] Result<std::vector<Statement>> parse_statements(std::vector<MarkupToken> const& tokens);

}  // namespace pelta
