#include "ottle/help.h"

#include <algorithm>
#include <cstddef>
#include <ranges>
#include <string_view>
#include <vector>

#include "support/utf8.h"

namespace ottle {
namespace {

struct Column {
    std::string text;
    std::size_t chars = 0;
};

}  // namespace

Result<std::string> usage_text(App const& app)
{
    std::vector<Arg> const& args = app.args();

    std::vector<Column> columns;
    columns.reserve(args.size());
    for (Arg const& arg : args) {
        std::string_view const letter = support::utf8::first_character(arg.name);
        if (letter.empty())
            return std::unexpected(OttleError{"Could not get first letter."});
        std::string text;
        text.reserve(1 + letter.size() + 3 + 2 * arg.name.size() + 1 + 5);
        text += '-';
        text += letter;
        text += " --";
        text += arg.name;
        text += ' ';
        text += arg.name;
        if (arg.takes_data)
            text += " DATA";
        std::size_t const chars = support::utf8::count_characters(text);
        columns.push_back({std::move(text), chars});
    }

    // Longest first; among equal lengths the later registration comes first.
    std::ranges::stable_sort(columns, std::less<>{}, &Column::chars);
    std::ranges::reverse(columns);

    if (columns.empty())
        return std::unexpected(OttleError{"Could not get longest message."});
    // Order counts characters but the width counts bytes. With non-ASCII names a column can be
    // longer in bytes than the first one; it then simply gets no filling.
    std::size_t const width = columns.front().text.size();

    std::string out;
    for (Column& column : columns) {
        if (column.text.size() < width)
            column.text.append(width - column.text.size(), ' ');

        // The first registered argument whose "--name" occurs in the column supplies the
        // description. The column always holds its own "--name", so the search ends there at latest.
        Arg const* described = nullptr;
        std::string needle;
        for (std::size_t index = 0; index < args.size(); ++index) {
            needle.assign("--").append(args[index].name);
            if (column.text.find(needle) != std::string::npos) {
                described = &args[index];
                break;
            }
        }
        if (!described)
            return std::unexpected(OttleError{"Could not get argument for padded string \"" + column.text + "\"!"});

        if (!out.empty())
            out += '\n';
        out += column.text;
        out += "  ";
        out += described->description;
    }
    return out;
}

}  // namespace ottle
