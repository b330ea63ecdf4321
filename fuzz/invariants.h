// Checks shared by the fuzz targets. A broken invariant prints what broke and aborts, which both
// libFuzzer and the replay runner report as a finding.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

[[noreturn]] inline void broken(std::string_view what, std::string_view detail = {})
{
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty())
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view detail = {})
{
    if (!holds)
        broken(what, detail);
}

// Bytes in the well-formed UTF-8 sequence at index, or 0 when none starts there (bad lead,
// missing continuation, overlong form, surrogate, above U+10FFFF).
inline std::size_t sequence_length(std::string_view text, std::size_t index)
{
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char const lead = byte(index);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - index < length || byte(index + 1) < low || byte(index + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(index + k) < 0x80 || byte(index + k) > 0xBF)
            return 0;
    return length;
}

inline bool valid_utf8(std::string_view text)
{
    for (std::size_t index = 0; index < text.size();) {
        std::size_t length = sequence_length(text, index);
        if (length == 0)
            return false;
        index += length;
    }
    return true;
}

// Characters as the lexers count them: a byte that starts no well-formed sequence is one.
inline std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t index = 0; index < text.size(); ++count) {
        std::size_t length = sequence_length(text, index);
        index += length == 0 ? 1 : length;
    }
    return count;
}

// Every failure ends in a message the user can read. A message may quote the input, so it can
// only be held to UTF-8 when the input was.
inline void check_message(std::string_view message, std::string_view input)
{
    check(!message.empty(), "an error message is empty");
    if (valid_utf8(input))
        check(valid_utf8(message), "an error message is not valid UTF-8 for valid input", message);
}

// Each stray a scan reports is a special character of the text, in text order, and writing every
// one as its reference leaves a text with nothing to report: a fix needs one round.
template <typename Scan, typename Reference, typename Rescan>
void check_stray_scan(std::string_view text, Scan const& scan, Reference&& reference_of, Rescan&& rescan)
{
    std::string fixed;
    std::size_t from = 0;
    for (auto const& stray : scan.strays) {
        check(stray.offset >= from && stray.offset < text.size(), "a stray out of order or outside the text");
        check(text[stray.offset] == stray.character, "a stray is not the character at its offset");
        auto reference = reference_of(stray.character);
        check(reference.has_value(), "a stray without a reference");
        fixed.append(text.substr(from, stray.offset - from));
        fixed += *reference;
        from = stray.offset + 1;
    }
    fixed.append(text.substr(from));
    if (!scan.left) {
        auto again = rescan(std::string_view(fixed));
        check(again.strays.empty() && !again.left, "a text with its strays fixed still has strays", fixed);
    }
}

inline std::string_view as_text(unsigned char const* data, std::size_t size)
{
    return {reinterpret_cast<char const*>(data), size};
}

}  // namespace fuzz
