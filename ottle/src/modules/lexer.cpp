#include "ottle/lexer.h"

#include <string_view>

#include "support/utf8.h"

namespace ottle {

std::vector<ArgToken> lex_args(std::span<std::string const> words)
{
    std::vector<ArgToken> tokens;
    tokens.reserve(words.size());
    for (std::string const& word : words) {
        std::string_view const text = word;
        if (text.empty() || text.front() != '-') {
            tokens.push_back({word, ArgTokenKind::Data});
            continue;
        }
        if (text.size() == 1)
            continue;  // a lone "-" is no argument at all
        if (text[1] == '-') {
            tokens.push_back({std::string(text.substr(2)), ArgTokenKind::LongFlag});
            continue;
        }
        // "-" and one character is a single flag; more characters make a cluster of flags. Both
        // come out the same way: one ShortFlag per character after the dash.
        for (std::size_t position = 1; position < text.size();) {
            std::size_t const length = support::utf8::character_length(text, position);
            tokens.push_back({std::string(text.substr(position, length)), ArgTokenKind::ShortFlag});
            position += length;
        }
    }
    return tokens;
}

}  // namespace ottle
