// Paths are byte strings. Every path Verdel forms is built with join_path; nothing is normalised.
// The name rules (components, file name, stem, extension) follow the usual POSIX path splitting:
// empty and interior "." components are skipped, a leading "." and ".." are components of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdel {

// Appends component to base: one "/" between them unless base is empty or already ends in "/";
// a component that begins with "/" replaces base.
std::string join_path(std::string_view base, std::string_view component);
void append_path(std::string& base, std::string_view component);

// The components of a path, as texts: "/" for the root, "." for a leading current directory,
// ".." and plain names as written.
std::vector<std::string_view> path_components(std::string_view path);

// The final component when it is a plain name (not the root, ".", or "..").
std::optional<std::string_view> file_name(std::string_view path);

// The text after the last "." of the file name; none for names without ".", names whose only "."
// is the first character, and "..".
std::optional<std::string_view> extension(std::string_view path);

// The file name without its extension (the whole name when it has none).
std::optional<std::string_view> file_stem(std::string_view path);

// The path without its final component; none for the root and the empty path.
std::optional<std::string_view> parent_path(std::string_view path);

// The path without trailing "/" and "." components, which name the directory before them:
// "out/./" gives "out". The root and a lone "." stay as they are.
std::string_view trim_trailing_dots(std::string_view path);

// Paths inside paths, by their components as texts (nothing is looked up on disk); "." components
// are skipped, a leading one too, so "./a" lies within "." and "" alike.
//
// How the components after root are taken: with "." and ".." resolved by name, as page placement
// resolves them ("x/../y" is "y", and a ".." that climbs out of root leaves it), or as written.
enum class Dots { Resolved, AsWritten };

// What path names below root, its components joined by "/" ("" for root itself); none when
// root's components do not start path's, or when a ".." climbs out of root.
std::optional<std::string> relative_within(std::string_view path, std::string_view root, Dots dots = Dots::Resolved);

// Whether path is root or lies below it, dots resolved.
bool lies_within(std::string_view path, std::string_view root);

// A relative path of plain names only: not empty, no leading "/", no empty, "." or ".." part.
bool is_plain_relative(std::string_view path);

bool is_valid_utf8(std::string_view text);

// The text with every invalid UTF-8 sequence shown as U+FFFD.
std::string display_path(std::string_view path);

}  // namespace verdel
