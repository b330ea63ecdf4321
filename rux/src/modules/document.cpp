#include "rux/document.h"

namespace rux {

namespace {

bool has_children(Node const& node)
{
    if (auto const* section = node.get<Section>())
        return !section->body.empty();
    if (auto const* array = node.get<SectionArray>())
        return !array->bodies.empty();
    return false;
}

// Moves the nested nodes that have children of their own out into `pending`, and destroys
// the rest in place: they are leaves, so that recurses no further.
void detach_children(Node& node, Body& pending)
{
    auto take = [&](Body& body) {
        for (Node& child : body) {
            if (has_children(child))
                pending.push_back(std::move(child));
        }
        body.clear();
    };
    if (auto* section = node.get<Section>()) {
        take(section->body);
    } else if (auto* array = node.get<SectionArray>()) {
        for (Body& body : array->bodies)
            take(body);
        array->bodies.clear();
    }
}

}  // namespace

// Destroying a tree a million sections deep must not take a million stack frames: nested
// sections are moved onto a heap list and torn down one at a time.
Node::~Node()
{
    if (!has_children(*this))
        return;
    Body pending;
    detach_children(*this, pending);
    while (!pending.empty()) {
        Node last = std::move(pending.back());
        pending.pop_back();
        detach_children(last, pending);
    }
}

std::size_t SectionArray::opening(std::size_t body) const
{
    if (bodies[body].empty())
        return empty_openings[body];
    return bodies[body].front().key_place() - 1;
}

std::string_view Node::key() const
{
    return std::visit(
        [](auto const& alternative) -> std::string_view {
            if constexpr (requires { alternative.key; })
                return alternative.key;
            else
                return {};
        },
        value);
}

std::string_view node_kind_name(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Comment: return "Comment";
    case NodeKind::BooleanEntry: return "BooleanEntry";
    case NodeKind::StringEntry: return "StringEntry";
    case NodeKind::FloatEntry: return "FloatEntry";
    case NodeKind::IntegerEntry: return "IntegerEntry";
    case NodeKind::BooleanArray: return "BooleanArray";
    case NodeKind::FloatArray: return "FloatArray";
    case NodeKind::IntegerArray: return "IntegerArray";
    case NodeKind::StringArray: return "StringArray";
    case NodeKind::Section: return "Section";
    case NodeKind::SectionArray: return "SectionArray";
    }
    return "Unknown";
}

}  // namespace rux
