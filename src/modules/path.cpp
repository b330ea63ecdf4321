#include "verdel/path.h"

#include <utility>

#include "support/utf8.h"

namespace verdel {

void append_path(std::string& base, std::string_view component)
{
    if (!component.empty() && component.front() == '/') {
        base.assign(component);
        return;
    }
    if (!base.empty() && base.back() != '/')
        base.push_back('/');
    base.append(component);
}

std::string join_path(std::string_view base, std::string_view component)
{
    std::string joined;
    joined.reserve(base.size() + component.size() + 1);
    joined.assign(base);
    append_path(joined, component);
    return joined;
}

std::vector<std::string_view> path_components(std::string_view path)
{
    std::vector<std::string_view> components;
    std::size_t position = 0;
    if (!path.empty() && path.front() == '/') {
        components.push_back(path.substr(0, 1));
        position = 1;
    }
    bool first = components.empty();
    while (position < path.size()) {
        std::size_t end = path.find('/', position);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(position, end - position);
        // A "." counts only as the very first component of a relative path.
        if (!part.empty() && (part != "." || (first && position == 0)))
            components.push_back(part);
        first = false;
        position = end + 1;
    }
    return components;
}

namespace {

// The text after the last '/' when it is the path's last component as path_components gives
// it (not empty, not "."), else none. Most paths end in a plain name, and this finds it
// without splitting the whole path.
std::optional<std::size_t> plain_last_name(std::string_view path)
{
    std::size_t const slash = path.rfind('/');
    std::size_t const start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view const last = path.substr(start);
    if (last.empty() || last == ".")
        return std::nullopt;
    return start;
}

// Whether every component of a relative path is a name: none empty, "." or "..".
bool plain_names(std::string_view path)
{
    if (path.empty())
        return false;
    std::size_t position = 0;
    while (true) {
        std::size_t const end = std::min(path.find('/', position), path.size());
        std::string_view const part = path.substr(position, end - position);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == path.size())
            return true;
        position = end + 1;
    }
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path)
{
    if (auto const start = plain_last_name(path)) {
        std::string_view const last = path.substr(*start);
        if (last == "..")
            return std::nullopt;
        return last;
    }
    auto components = path_components(path);
    if (components.empty())
        return std::nullopt;
    std::string_view last = components.back();
    if (last == "/" || last == "." || last == "..")
        return std::nullopt;
    return last;
}

namespace {

// Splits a file name at its last "." into stem and extension, by the usual rules.
std::pair<std::string_view, std::optional<std::string_view>> split_name(std::string_view name)
{
    if (name == "..")
        return {name, std::nullopt};
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string_view> extension(std::string_view path)
{
    auto name = file_name(path);
    if (!name)
        return std::nullopt;
    return split_name(*name).second;
}

std::optional<std::string_view> file_stem(std::string_view path)
{
    auto name = file_name(path);
    if (!name)
        return std::nullopt;
    return split_name(*name).first;
}

std::optional<std::string_view> parent_path(std::string_view path)
{
    // "dir/name" with a plain "dir" part before the name: the parent is the text before the slash.
    if (auto const start = plain_last_name(path); start && *start >= 2) {
        std::string_view const before = path.substr(0, *start - 1);
        std::size_t const slash = before.rfind('/');
        std::string_view const previous = before.substr(slash == std::string_view::npos ? 0 : slash + 1);
        if (!previous.empty() && previous != ".")
            return before;
    }
    auto components = path_components(path);
    if (components.empty() || (components.size() == 1 && components.front() == "/"))
        return std::nullopt;
    if (components.size() == 1)
        return std::string_view{};
    // The parent is the text up to the end of the second-to-last component.
    std::string_view previous = components[components.size() - 2];
    std::size_t end = static_cast<std::size_t>(previous.data() - path.data()) + previous.size();
    return path.substr(0, end);
}

std::string_view trim_trailing_dots(std::string_view path)
{
    while (path.size() > 1) {
        // "a/." loses its dot here and its "/" on the next round; "/." ends as "/".
        if (path.back() == '/' || path.ends_with("/."))
            path.remove_suffix(1);
        else
            break;
    }
    return path;
}

namespace {

// The components that decide containment: a leading "." names nothing of its own.
std::vector<std::string_view> compared_components(std::string_view path)
{
    auto components = path_components(path);
    if (!components.empty() && components.front() == ".")
        components.erase(components.begin());
    return components;
}

}  // namespace

std::optional<std::string> relative_within(std::string_view path, std::string_view root, Dots dots)
{
    // The common case, a path written as root/names, needs no splitting.
    if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/') {
        std::string_view const rest = path.substr(root.size() + 1);
        std::string_view const root_names = root.starts_with('/') ? root.substr(1) : root;
        if (plain_names(rest) && (root == "/" || plain_names(root_names)))
            return std::string{rest};
    }
    auto path_parts = compared_components(path);
    auto root_parts = compared_components(root);
    if (root_parts.size() > path_parts.size())
        return std::nullopt;
    // A relative root holds no absolute path, and the other way round.
    bool const path_absolute = !path_parts.empty() && path_parts.front() == "/";
    bool const root_absolute = !root_parts.empty() && root_parts.front() == "/";
    if (path_absolute != root_absolute)
        return std::nullopt;
    for (std::size_t i = 0; i < root_parts.size(); ++i)
        if (path_parts[i] != root_parts[i])
            return std::nullopt;
    std::vector<std::string_view> names;
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        std::string_view name = path_parts[i];
        if (dots == Dots::Resolved && name == "..") {
            if (names.empty())
                return std::nullopt;
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    std::string rest;
    for (std::string_view name : names) {
        if (!rest.empty())
            rest.push_back('/');
        rest.append(name);
    }
    return rest;
}

bool lies_within(std::string_view path, std::string_view root) { return relative_within(path, root).has_value(); }

bool is_plain_relative(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    while (true) {
        std::size_t const slash = path.find('/');
        std::string_view const part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

bool is_valid_utf8(std::string_view text) { return support::utf8::is_valid(text); }

std::string display_path(std::string_view path)
{
    if (is_valid_utf8(path))
        return std::string{path};
    std::string shown;
    std::size_t i = 0;
    while (i < path.size()) {
        auto [length, valid] = support::utf8::step(path, i);
        if (valid)
            shown.append(path.substr(i, length));
        else
            shown += "\xEF\xBF\xBD";
        i += length;
    }
    return shown;
}

}  // namespace verdel
