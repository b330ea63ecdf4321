// Fills records from configuration text. Each record has a plain function that walks the
// document's statements with a Reader and keeps the fields it knows:
//
//     rux::Result<Config> config_from_str(std::string_view text)
//     {
//         rux::Reader reader = TRY(rux::Reader::from_str(text));
//         Config config;
//         std::optional<std::string> dist_dir;
//         while (std::optional<std::string_view> key = reader.next_key()) {
//             if (*key == "dist_dir")
//                 TRY_VOID(reader.read(dist_dir));
//             else if (*key == "copy_files")
//                 TRY_VOID(reader.read(config.copy_files));   // optional: stays absent
//             else
//                 TRY_VOID(reader.skip());
//         }
//         config.dist_dir = TRY(rux::required(std::move(dist_dir), "dist_dir"));
//         return config;
//     }
//
// Required fields are checked after the loop, in field order, so the first missing one is
// reported. The reader owns the document tree; the text must outlive it, and a key's view lives
// until the next key is asked for. Nothing of the text or the tree is kept in the record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rux/document.h"
#include "rux/error.h"
#include "rux/string_map.h"

namespace rux {

class Reader {
public:
    // Lexes and parses text as one document, failing with the language's messages.
    [[nodiscard]] static Result<Reader> from_str(std::string_view text);

    // The next statement's key, passing over comments; nothing once every statement was read.
    [[nodiscard]] std::optional<std::string_view> next_key();

    // The value of the key just handed out, into a field of one shape. A field that already
    // holds a value fails with "duplicate field `key`" before the value is looked at.
    [[nodiscard]] Result<void> read(std::optional<bool>& field);
    [[nodiscard]] Result<void> read(std::optional<std::string>& field);
    [[nodiscard]] Result<void> read(std::optional<std::vector<std::string>>& field);
    [[nodiscard]] Result<void> read(std::optional<StringMap>& field);
    [[nodiscard]] Result<void> read(std::optional<std::vector<StringMap>>& field);
    // A value no field wants: dropped, but every section in it must not be empty.
    [[nodiscard]] Result<void> skip();

    // Where the value of the key just handed out starts, or with element, where that string of
    // its list starts (unknown when there is none). It lexes the text again: it is for messages.
    [[nodiscard]] support::TextPosition position(std::optional<std::size_t> element = std::nullopt) const;

private:
    Reader(std::string_view text, Body nodes) : m_text(text), m_nodes(std::move(nodes)) {}

    [[nodiscard]] Result<void> claim(bool filled) const;

    std::string_view m_text;
    Body m_nodes;
    std::size_t m_next = 0;
    Node* m_pending = nullptr;
};

// "missing field `name`" for a required field that no statement gave.
[[nodiscard]] RuxError missing_field(std::string_view name);

// The value of a required field, or its missing-field failure.
template <typename T>
[[nodiscard]] Result<T> required(std::optional<T> field, std::string_view name)
{
    if (!field)
        return std::unexpected(missing_field(name));
    return std::move(*field);
}

namespace detail {

// How values are named in "invalid type" messages.
[[nodiscard]] std::string describe_float(double value);
[[nodiscard]] std::string describe_string(std::string_view text);

}  // namespace detail

}  // namespace rux
