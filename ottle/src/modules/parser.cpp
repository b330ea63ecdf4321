#include "ottle/app.h"

#include "ottle/lexer.h"
#include "support/utf8.h"

namespace ottle {

Result<void> App::parse_args(std::span<std::string const> words)
{
    if (!m_parsed.empty())
        return std::unexpected(OttleError{"Arguments already parsed."});

    std::vector<ArgToken> const tokens = lex_args(words);
    std::vector<ParsedArg> result;
    result.reserve(tokens.size());

    for (std::size_t i = 0; i < tokens.size();) {
        ArgToken const& token = tokens[i];
        std::size_t index = 0;
        if (token.kind == ArgTokenKind::ShortFlag) {
            std::string_view const letter = support::utf8::first_character(token.text);
            auto entry = m_by_letter.find(letter);
            // A letter shared by two names selects neither.
            if (entry == m_by_letter.end() || entry->second.count != 1)
                return std::unexpected(
                    OttleError{"Could not find argument for letter \"" + std::string(letter) + "\"!"});
            index = entry->second.first;
        } else {
            // A plain word and a "--" word are interchangeable.
            auto found = index_of(token.text);
            if (!found)
                return std::unexpected(OttleError{"Unrecognized argument: \"" + token.text + "\""});
            index = *found;
        }

        Arg const& arg = m_args[index];
        // Messages about a letter flag show the letter the user typed, not the full name.
        std::string const& shown = token.kind == ArgTokenKind::ShortFlag ? token.text : arg.name;
        if (!arg.takes_data) {
            result.push_back({arg.name, std::nullopt});
            i += 1;
            continue;
        }
        if (i + 1 == tokens.size())
            return std::unexpected(OttleError{"Unexpected end of token stream."});
        ArgToken const& data = tokens[i + 1];
        // A registered name is never taken as data, so "build help" is an error, not a path.
        if (data.kind != ArgTokenKind::Data || index_of(data.text))
            return std::unexpected(OttleError{"Expected data for argument \"" + shown + "\"!"});
        result.push_back({arg.name, data.text});
        i += 2;
    }

    m_parsed = std::move(result);
    return {};
}

}  // namespace ottle
