// Configuration text into the three records the site builder reads. Beyond not crashing: lexer
// positions and error places stay inside the text, every message is one the language can give,
// and the record filling fails exactly when lexing does with the lexer's own message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "invariants.h"
#include "rux/lexer.h"
#include "support/position.h"
#include "verdel/config.h"
#include "verdel/context.h"
#include "verdel/page.h"

namespace {

constexpr std::string_view position_prefix = "Unexepected character at position \"";

// The two fixed messages carry no position, so they return early. Any other message must be the
// prefix, digits and a closing quote with an exclamation mark: for position "12" in a text of 20
// characters, digits is "12" and 12 <= 20 holds.
void check_lexer_message(std::string_view message, std::size_t characters)
{
    if (message == "The supplied string cannot be empty." || message == "Unexpected end of token stream!")
        return;
    fuzz::check(message.starts_with(position_prefix) && message.ends_with("\"!"), "unknown lexer message", message);
    // The 2 is the closing quote and exclamation mark. If the prefix's own quote doubles as the
    // closing one, the length wraps round to npos and digits becomes "!", which the next check
    // refuses.
    std::string_view digits = message.substr(position_prefix.size(), message.size() - position_prefix.size() - 2);
    // Must come before the conversion below, since std::stoull throws when there is no digit to
    // read.
    fuzz::check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos,
                "lexer position is not a number", message);
    fuzz::check(std::stoull(std::string{digits}) <= characters, "lexer position beyond the text", message);
}

constexpr std::string_view known_messages[] = {
    "The supplied string cannot be empty.",
    "Unexpected end of token stream!",
    "Unexepected character at position \"",
    "Token stream cannot be empty.",
    "Unexpected end of token stream:",
    "Unexpected end of token stream.",
    "Expected token of type \"",
    "Expected a string and then an assignment smybol.",
    "Unexpected value token.",
    "Unexpected token.",
    "Received an unknown boolean string.",
    "number too large to fit in target type",
    "missing field `",
    "duplicate field `",
    "invalid type: ",
    "AST cannot be empty.",
};

template <typename Record>
void fill(rux::Result<Record> const& record, std::string_view text, rux::Result<std::vector<rux::Token>> const& tokens)
{
    // Only one direction is checked here: a record needs tokens, but text that lexes may still
    // fail to fill a record, through its grammar or its fields.
    if (record.has_value()) {
        fuzz::check(tokens.has_value(), "a record filled from text the lexer refused");
        return;
    }
    std::string const& message = record.error().message;
    fuzz::check_message(message, text);
    // A place, when there is one, lies inside the text or just past its end.
    support::TextPosition const place = record.error().position;
    // An error without a place is accepted. On a line before the last one only the line is
    // compared with the text's end, so the column there need only be above zero.
    if (place.known()) {
        support::TextPosition const end = support::position_at(text, text.size());
        fuzz::check(place.column > 0
                        && (place.line < end.line || (place.line == end.line && place.column <= end.column)),
                    "error placed outside the text", message);
    }
    // Compared by prefix, because several entries stop where a name, type or value follows, such
    // as "missing field `".
    bool known = false;
    for (std::string_view start : known_messages)
        known = known || message.starts_with(start);
    fuzz::check(known, "unknown record-filling message", message);
    if (!tokens.has_value())
        fuzz::check(message == tokens.error().message, "record filling changed the lexer's message", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text = fuzz::as_text(data, size);
    std::size_t const characters = fuzz::character_count(text);
    std::size_t line_breaks = 0;
    for (char c : text)
        line_breaks += c == '\n' || c == '\r';

    // Lexed once here; the three fills below are compared with this same result.
    auto tokens = rux::lex(text);
    if (tokens.has_value()) {
        for (rux::Token const& token : *tokens) {
            for (rux::Position const& place : {token.start, token.end}) {
                fuzz::check(place.line <= line_breaks, "token line beyond the text");
                fuzz::check(place.column <= characters, "token column beyond the text");
            }
        }
    } else {
        fuzz::check_message(tokens.error().message, text);
        check_lexer_message(tokens.error().message, characters);
    }

    fill(verdel::site_config_from_str(text), text, tokens);
    fill(verdel::page_meta_from_str(text), text, tokens);
    fill(verdel::data_file_from_str(text), text, tokens);
    return 0;
}
