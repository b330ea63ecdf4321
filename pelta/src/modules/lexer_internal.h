// The lexer, one token at a time, so tokenize (the whole owning list) and compile_markup (tokens
// lexed as the parser reaches them) cut the text in exactly the same places.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pelta/lexer.h"

namespace pelta::detail {

// Bytes that end a text run. All special characters are ASCII and no byte of a multi-byte UTF-8
// character is, so scanning bytes finds the same boundaries as scanning code points. The tilde
// is missing on purpose: it is special only where a token begins.
inline constexpr std::string_view run_stopper_bytes = "\n\r#$%()*<>[]_";
inline constexpr std::array<bool, 256> run_stoppers = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : run_stopper_bytes)
        table[c] = true;
    return table;
}();

// The offset of the first run stopper at or after at, or text.size(). Prose runs are long, so
// sixteen bytes are tested at once where the processor can.
[[nodiscard]] inline std::size_t run_end(std::string_view text, std::size_t at)
{
    std::size_t const size = text.size();
#if defined(__SSE2__)
    while (at + 16 <= size) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + at));
        __m128i hits = _mm_setzero_si128();
        for (char stopper : run_stopper_bytes)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(stopper)));
        if (int const mask = _mm_movemask_epi8(hits); mask != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        at += 16;
    }
#endif
    while (at < size && !run_stoppers[static_cast<unsigned char>(text[at])])
        ++at;
    return at;
}

// One token as a view into the text; text is empty for kinds that carry none.
struct LexedToken {
    MarkupTokenKind kind;
    std::string_view text;
};

// Lexes the token that starts at `cursor` (which must be inside the text) and moves the cursor
// past it.
[[nodiscard]] inline LexedToken lex_one(std::string_view text, std::size_t& cursor)
{
    using K = MarkupTokenKind;
    std::size_t const size = text.size();
    std::size_t const start = cursor;
    switch (text[start]) {
    case '#': {
        // The comment runs up to the line feed, so a "\r" before it stays in the comment.
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = size;
        cursor = end;
        return {K::UserComment, text.substr(start, end - start)};
    }
    case '$': ++cursor; return {K::ImageMarker, {}};
    case '%': ++cursor; return {K::LinkMarker, {}};
    case '(': ++cursor; return {K::OpenBracket, {}};
    case ')': ++cursor; return {K::CloseBracket, {}};
    case '*': ++cursor; return {K::ItalicText, {}};
    case '>': ++cursor; return {K::CloseAngle, {}};
    case '[': ++cursor; return {K::OpenSquare, {}};
    case ']': ++cursor; return {K::CloseSquare, {}};
    case '_': ++cursor; return {K::BoldText, {}};
    case '~': ++cursor; return {K::Squiggly, {}};
    case '<':
        if (start + 1 < size && text[start + 1] == '3') {
            cursor += 2;
            return {K::HeadingMarker, {}};
        }
        ++cursor;
        return {K::OpenAngle, {}};
    case '\n': ++cursor; return {K::NewLine, {}};
    case '\r': cursor += (start + 1 < size && text[start + 1] == '\n') ? 2 : 1; return {K::NewLine, {}};
    default: {
        std::size_t const end = run_end(text, start + 1);
        cursor = end;
        return {K::UserString, text.substr(start, end - start)};
    }
    }
}

// Calls emit(kind, text) for every token in order.
template <typename Emit>
void lex(std::string_view text, Emit&& emit)
{
    std::size_t cursor = 0;
    while (cursor < text.size()) {
        LexedToken const token = lex_one(text, cursor);
        emit(token.kind, token.text);
    }
}

}  // namespace pelta::detail
