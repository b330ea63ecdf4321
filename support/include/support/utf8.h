// UTF-8 as every Verdel library walks it: one step of decoding, validation, character counts and
// Unicode white space. Nothing here reads past the end of a view, whatever its bytes are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support::utf8 {

// One step of decoding at text[at], which must be inside text.
struct Step {
    std::size_t length;  // bytes taken: at least 1
    bool valid;  // false for a broken sequence
};

// A well-formed character takes its bytes. A broken one (bad lead, missing continuation, overlong
// form, surrogate, above U+10FFFF) takes the longest start of a valid sequence, at least one byte,
// so each broken sequence is one step.
[[nodiscard]] constexpr Step step(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t const lead = byte(at);
    if (lead < 0x80)
        return {1, true};
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // below is overlong
        else if (lead == 0xED)
            high = 0x9F;  // above is a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // below is overlong
        else if (lead == 0xF4)
            high = 0x8F;  // above is past U+10FFFF
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size())
            return {k, false};
        std::uint8_t const next = byte(at + k);
        bool const fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits)
            return {k, false};
    }
    return {length, true};
}

// Bytes in the character at text[at] when every byte of a broken sequence counts as a character
// of its own: the lenient walk that character positions in messages use.
[[nodiscard]] constexpr std::size_t character_length(std::string_view text, std::size_t at)
{
    if (static_cast<std::uint8_t>(text[at]) < 0x80)
        return 1;
    Step const taken = step(text, at);
    return taken.valid ? taken.length : 1;
}

// Whether the eight bytes at text[at] are all ASCII.
[[nodiscard]] inline bool ascii_word(std::string_view text, std::size_t at)
{
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    return (word & 0x8080808080808080ULL) == 0;
}

// Characters in text, counted by the lenient walk; ASCII runs go eight bytes at a time.
[[nodiscard]] inline std::size_t count_characters(std::string_view text)
{
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (at + 8 <= text.size() && ascii_word(text, at)) {
            at += 8;
            count += 8;
            continue;
        }
        at += character_length(text, at);
        ++count;
    }
    return count;
}

// The first character of text by the lenient walk; empty for an empty text.
[[nodiscard]] constexpr std::string_view first_character(std::string_view text)
{
    return text.empty() ? text : text.substr(0, character_length(text, 0));
}

// The offset of the first byte at or after at that is not ASCII, or text.size(); sixteen bytes
// at a time where the processor has the instructions, else eight.
[[nodiscard]] inline std::size_t skip_ascii(std::string_view text, std::size_t at)
{
#if defined(__SSE2__)
    while (at + 16 <= text.size()) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + at));
        if (int const high = _mm_movemask_epi8(bytes); high != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
        at += 16;
    }
#endif
    while (at + 8 <= text.size() && ascii_word(text, at))
        at += 8;
    while (at < text.size() && static_cast<std::uint8_t>(text[at]) < 0x80)
        ++at;
    return at;
}

[[nodiscard]] inline bool is_valid(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // Most text is ASCII.
        at = skip_ascii(text, at);
        if (at >= text.size())
            break;
        Step const taken = step(text, at);
        if (!taken.valid)
            return false;
        at += taken.length;
    }
    return true;
}

// Bytes of the Unicode white-space character at text[at], or 0 when there is none (at the end, or
// on invalid UTF-8): tab to carriage return, space, NEL, no-break space, U+1680, U+2000 to U+200A,
// the line and paragraph separators, U+202F, U+205F and U+3000.
[[nodiscard]] constexpr std::size_t white_space_length(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t k) -> unsigned {
        return at + k < text.size() ? static_cast<std::uint8_t>(text[at + k]) : 0u;
    };
    if (at >= text.size())
        return 0;
    unsigned const lead = byte(0);
    if (lead == ' ' || (lead >= '\t' && lead <= '\r'))
        return 1;
    if (lead == 0xC2)
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if (lead == 0xE1)
        return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    if (lead == 0xE2) {
        unsigned const second = byte(1);
        unsigned const third = byte(2);
        if (second == 0x80)
            return (third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF ? 3 : 0;
        return second == 0x81 && third == 0x9F ? 3 : 0;
    }
    if (lead == 0xE3)
        return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    return 0;
}

// Bytes of the white-space character that ends text, or 0.
[[nodiscard]] constexpr std::size_t trailing_white_space_length(std::string_view text)
{
    if (text.empty())
        return 0;
    // ASCII ends most texts, and no longer white space ends in an ASCII byte.
    if (unsigned const last = static_cast<unsigned char>(text.back()); last < 0x80)
        return last == ' ' || (last >= '\t' && last <= '\r') ? 1 : 0;
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (white_space_length(text, text.size() - length) == length)
            return length;
    }
    return 0;
}

// True when text is empty or only white space.
[[nodiscard]] constexpr bool is_blank(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t const length = white_space_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

}  // namespace support::utf8
