// The parser as a template over the token source and a sink of parse events, so parse_statements
// (builds the tree) and compile_markup (writes HTML straight away) share every grammar decision
// and message. Spans nest through an explicit frame stack, never through recursion.
//
// Token source: has(i) (is there a token at index i), kind(i), text(i) -> std::string_view,
// position(i) -> where token i starts (the end of the text when there is none; unknown when the
// source has no text). The
// parser asks has(i) before it reads index i, and never reads below its cursor or more than five
// tokens past it, so a source may lex lazily and keep only a small window.
// Sink: comment(), open_list(), close_list(), open_heading(level), open(Frame), close(Frame),
//       text(s), code(s), image(alt, url), link(alt, text, url), open_quote(), close_quote(),
//       open_code_block(language), code_text(s) (verbatim, not escaped), close_code_block().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelta/error.h"
#include "pelta/lexer.h"
#include "support/try.h"

namespace pelta::detail {

// What an open node is; a paragraph, heading or list item at the top is the bottom frame.
enum class Frame : unsigned char { Paragraph, Heading, ListItem, Bold, Italic, QuoteLine };

// How a token without text of its own is written.
[[nodiscard]] inline std::string_view spelling(MarkupTokenKind kind)
{
    using K = MarkupTokenKind;
    switch (kind) {
    case K::NewLine: return "\n";
    case K::Squiggly: return "~";
    case K::BoldText: return "_";
    case K::OpenAngle: return "<";
    case K::LinkMarker: return "%";
    case K::CloseAngle: return ">";
    case K::ItalicText: return "*";
    case K::OpenSquare: return "[";
    case K::ImageMarker: return "$";
    case K::CloseSquare: return "]";
    case K::OpenBracket: return "(";
    case K::CloseBracket: return ")";
    case K::HeadingMarker: return "<3";
    case K::UserString:
    case K::UserComment: break;
    }
    return {};
}

// A language name on a "<<<" line: letters, digits and "+-.", with blanks around it.
[[nodiscard]] inline bool fence_language(std::string_view text, std::string_view& language)
{
    std::size_t const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        language = {};
        return true;
    }
    std::size_t const last = text.find_last_not_of(" \t");
    language = text.substr(first, last + 1 - first);
    for (char c : language) {
        bool const word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
            || c == '-' || c == '.';
        if (!word)
            return false;
    }
    return true;
}

[[nodiscard]] inline PeltaError error_of(std::string_view message, support::TextPosition position = {},
                                         PeltaCode code = PeltaCode::Other)
{
    return PeltaError{std::string(message), position, code};
}

template <typename Tokens, typename Sink>
class Parser {
public:
    Parser(Tokens& tokens, Sink& sink) : m_tokens(tokens), m_sink(sink) {}

    // Yields the number of statements produced.
    [[nodiscard]] Result<std::size_t> parse_document()
    {
        using K = MarkupTokenKind;
        if (!m_tokens.has(0))
            return std::unexpected(error_of("Token stream cannot be empty."));
        std::size_t statements = 0;
        while (m_tokens.has(m_cursor)) {
            switch (m_tokens.kind(m_cursor)) {
            case K::NewLine: ++m_cursor; break;
            case K::UserComment:
                ++m_cursor;
                m_sink.comment();
                ++statements;
                break;
            case K::HeadingMarker: {
                std::size_t level = 0;
                while (m_tokens.has(m_cursor) && m_tokens.kind(m_cursor) == K::HeadingMarker) {
                    ++level;
                    ++m_cursor;
                }
                m_sink.open_heading(level);
                TRY_VOID(run_frames(Frame::Heading));
                ++statements;
                break;
            }
            case K::Squiggly:
                m_sink.open_list();
                while (m_tokens.has(m_cursor) && m_tokens.kind(m_cursor) == K::Squiggly) {
                    ++m_cursor;
                    m_sink.open(Frame::ListItem);
                    TRY_VOID(run_frames(Frame::ListItem));
                }
                m_sink.close_list();
                ++statements;
                break;
            // A statement starts a line, so these are a line that starts with "> " and a line
            // "<<<"; both failed before they were blocks.
            case K::CloseAngle:
                if (quote_line_at(m_cursor)) {
                    TRY_VOID(quote());
                    ++statements;
                    break;
                }
                [[fallthrough]];
            case K::OpenAngle:
                if (m_tokens.kind(m_cursor) == K::OpenAngle && fence_opens()) {
                    code_block();
                    ++statements;
                    break;
                }
                [[fallthrough]];
            default:
                m_sink.open(Frame::Paragraph);
                TRY_VOID(run_frames(Frame::Paragraph));
                ++statements;
                break;
            }
        }
        return statements;
    }

private:
    // Parses inline elements until the bottom frame ends; the caller has opened it in the sink.
    [[nodiscard]] Result<void> run_frames(Frame bottom)
    {
        using K = MarkupTokenKind;
        m_frames.clear();
        m_frames.push_back(bottom);
        while (true) {
            if (!m_tokens.has(m_cursor)) {
                // Every open node, closed spans or not, ends with the input.
                while (!m_frames.empty()) {
                    m_sink.close(m_frames.back());
                    m_frames.pop_back();
                }
                return {};
            }
            K const kind = m_tokens.kind(m_cursor);
            Frame const top = m_frames.back();
            bool ends = false;
            switch (top) {
            case Frame::Paragraph:
                if (kind == K::NewLine) {
                    ++m_cursor;
                    ends = true;
                } else if (kind == K::Squiggly || kind == K::UserComment || kind == K::HeadingMarker) {
                    ends = true;  // left for the statement loop
                }
                break;
            case Frame::Heading:
            case Frame::ListItem:
            case Frame::QuoteLine:
                if (kind == K::NewLine) {
                    ++m_cursor;
                    ends = true;
                }
                break;
            case Frame::Bold:
                if (kind == K::BoldText) {
                    ++m_cursor;
                    ends = true;
                }
                break;
            case Frame::Italic:
                if (kind == K::ItalicText) {
                    ++m_cursor;
                    ends = true;
                }
                break;
            }
            if (ends) {
                m_sink.close(top);
                m_frames.pop_back();
                if (m_frames.empty())
                    return {};
                continue;
            }
            TRY_VOID(inline_element(kind));
        }
    }

    [[nodiscard, gnu::always_inline]] Result<void> inline_element(MarkupTokenKind kind)
    {
        using K = MarkupTokenKind;
        m_element = m_cursor;
        switch (kind) {
        case K::UserString:
            m_sink.text(m_tokens.text(m_cursor));
            ++m_cursor;
            return {};
        case K::OpenAngle: {
            ++m_cursor;
            std::string_view code = TRY(expect(K::UserString));
            TRY_VOID(expect(K::CloseAngle));
            m_sink.code(code);
            return {};
        }
        case K::BoldText: return open_span(Frame::Bold);
        case K::ItalicText: return open_span(Frame::Italic);
        case K::Squiggly: return open_span(Frame::ListItem);  // a nested item runs to the end of its line
        case K::CloseAngle: return linked_item();
        case K::OpenSquare:
            if (markdown_link())
                return {};
            [[fallthrough]];
        default:
            if (kind == K::NewLine)
                return std::unexpected(open_at_line_end());
            return std::unexpected(
                error_of("Expected an inline element.", m_tokens.position(m_cursor), PeltaCode::MarkupCharacter));
        }
    }

    // A bold or italic span still open where its line ends: the marker that opened it is at
    // fault, most likely meant as text. The span on top was opened by the last marker of its
    // kind, since a later one would have closed it or be on top itself.
    [[nodiscard, gnu::cold]] PeltaError open_at_line_end()
    {
        using K = MarkupTokenKind;
        PeltaError error{"Expected an inline element.", {}, PeltaCode::MarkupCharacter};
        Frame const top = m_frames.back();
        if (top == Frame::Bold || top == Frame::Italic) {
            K const marker = top == Frame::Bold ? K::BoldText : K::ItalicText;
            std::size_t at = m_cursor;
            while (at > 0 && m_tokens.kind(at - 1) != marker)
                --at;
            if (at > 0)
                error.cause = m_tokens.position(at - 1);
        }
        // Asked for last: a token stream may note the token a failure is placed at.
        error.position = m_tokens.position(m_cursor);
        return error;
    }

    // "[" text "](" address ")", each one string; anything else stays the stray "[" it was.
    [[nodiscard, gnu::cold]] bool markdown_link()
    {
        using K = MarkupTokenKind;
        std::size_t const at = m_cursor;
        if (!m_tokens.has(at + 5) || m_tokens.kind(at + 1) != K::UserString || m_tokens.kind(at + 2) != K::CloseSquare
            || m_tokens.kind(at + 3) != K::OpenBracket || m_tokens.kind(at + 4) != K::UserString
            || m_tokens.kind(at + 5) != K::CloseBracket)
            return false;
        m_sink.link({}, m_tokens.text(at + 1), m_tokens.text(at + 4));
        m_cursor += 6;
        return true;
    }

    // ">" ending its line, or followed by a space.
    [[nodiscard]] bool quote_line_at(std::size_t at)
    {
        using K = MarkupTokenKind;
        if (!m_tokens.has(at + 1))
            return true;
        K const next = m_tokens.kind(at + 1);
        return next == K::NewLine || (next == K::UserString && m_tokens.text(at + 1).starts_with(' '));
    }

    // Consecutive quote lines; the "> " is not part of the text.
    [[nodiscard, gnu::cold]] Result<void> quote()
    {
        using K = MarkupTokenKind;
        m_sink.open_quote();
        while (m_tokens.has(m_cursor) && m_tokens.kind(m_cursor) == K::CloseAngle && quote_line_at(m_cursor)) {
            ++m_cursor;
            std::string_view rest;
            if (m_tokens.has(m_cursor) && m_tokens.kind(m_cursor) == K::UserString)
                rest = m_tokens.text(m_cursor++).substr(1);
            bool const ends = !m_tokens.has(m_cursor) || m_tokens.kind(m_cursor) == K::NewLine;
            if (rest.empty() && ends) {
                if (m_tokens.has(m_cursor))
                    ++m_cursor;
                continue;  // an empty quote line
            }
            m_sink.open(Frame::QuoteLine);
            if (!rest.empty())
                m_sink.text(rest);
            TRY_VOID(run_frames(Frame::QuoteLine));
        }
        m_sink.close_quote();
        return {};
    }

    // "<<<", an optional language name and the end of the line.
    [[nodiscard, gnu::cold]] bool fence_opens()
    {
        using K = MarkupTokenKind;
        std::size_t const at = m_cursor;
        if (!m_tokens.has(at + 2) || m_tokens.kind(at + 1) != K::OpenAngle || m_tokens.kind(at + 2) != K::OpenAngle)
            return false;
        std::size_t end = at + 3;
        m_language = {};
        if (m_tokens.has(end) && m_tokens.kind(end) == K::UserString) {
            if (!fence_language(m_tokens.text(end), m_language))
                return false;
            ++end;
        }
        return !m_tokens.has(end) || m_tokens.kind(end) == K::NewLine;
    }

    // ">>>" alone on its line, blanks after it allowed. Yields the number of tokens it takes
    // before the line feed, or 0 when the line is no closing fence.
    [[nodiscard]] std::size_t fence_closes()
    {
        using K = MarkupTokenKind;
        std::size_t const at = m_cursor;
        if (!m_tokens.has(at + 2) || m_tokens.kind(at) != K::CloseAngle || m_tokens.kind(at + 1) != K::CloseAngle
            || m_tokens.kind(at + 2) != K::CloseAngle)
            return 0;
        std::size_t end = at + 3;
        if (m_tokens.has(end) && m_tokens.kind(end) == K::UserString
            && m_tokens.text(end).find_first_not_of(" \t") == std::string_view::npos)
            ++end;
        return !m_tokens.has(end) || m_tokens.kind(end) == K::NewLine ? end - at : 0;
    }

    // The lines up to a ">>>" line, or to the end of the text, as they were written; line breaks
    // are written "\n" whichever way the text broke them.
    [[gnu::cold]] void code_block()
    {
        using K = MarkupTokenKind;
        m_cursor += 3;
        if (m_tokens.has(m_cursor) && m_tokens.kind(m_cursor) == K::UserString)
            ++m_cursor;
        if (m_tokens.has(m_cursor))
            ++m_cursor;  // the line feed
        m_sink.open_code_block(m_language);
        bool line_start = true;
        while (m_tokens.has(m_cursor)) {
            if (std::size_t const fence = line_start ? fence_closes() : 0; fence != 0) {
                m_cursor += fence;
                if (m_tokens.has(m_cursor))
                    ++m_cursor;
                line_start = true;
                break;
            }
            K const kind = m_tokens.kind(m_cursor);
            line_start = kind == K::NewLine;
            if (kind == K::UserString) {
                m_sink.code_text(m_tokens.text(m_cursor));
            } else if (kind == K::UserComment) {
                // A comment keeps the "\r" of a "\r\n" that ends it.
                std::string_view comment = m_tokens.text(m_cursor);
                if (comment.ends_with('\r')) {
                    comment.remove_suffix(1);
                    m_sink.code_text(comment);
                    if (!m_tokens.has(m_cursor + 1)) {
                        m_sink.code_text("\n");
                        line_start = true;
                    }
                } else {
                    m_sink.code_text(comment);
                }
            } else {
                m_sink.code_text(spelling(kind));
            }
            ++m_cursor;
        }
        if (!line_start)
            m_sink.code_text("\n");
        m_sink.close_code_block();
    }

    [[nodiscard]] Result<void> open_span(Frame frame)
    {
        ++m_cursor;
        m_frames.push_back(frame);
        m_sink.open(frame);
        return {};
    }

    [[nodiscard]] Result<void> linked_item()
    {
        using K = MarkupTokenKind;
        // All three look-ahead tokens must exist before their kinds are looked at.
        if (!m_tokens.has(m_cursor + 2))
            return std::unexpected(error_of("Unexpected end of token stream.", m_tokens.position(m_cursor + 2)));
        bool const image =
            m_tokens.kind(m_cursor + 1) == K::OpenBracket && m_tokens.kind(m_cursor + 2) == K::ImageMarker;
        bool const link = m_tokens.kind(m_cursor + 1) == K::OpenBracket && m_tokens.kind(m_cursor + 2) == K::LinkMarker;
        if (!image && !link)
            return std::unexpected(
                error_of("Expected a linked item.", m_tokens.position(m_cursor), PeltaCode::MarkupCharacter));
        m_cursor += 3;
        std::string_view const alt = TRY(bracketed());
        std::string_view const second = TRY(bracketed());
        if (image) {
            TRY_VOID(expect(K::CloseBracket));
            TRY_VOID(expect(K::OpenAngle));
            m_sink.image(alt, second);
            return {};
        }
        std::string_view const url = TRY(bracketed());
        TRY_VOID(expect(K::CloseBracket));
        TRY_VOID(expect(K::OpenAngle));
        m_sink.link(alt, second, url);
        return {};
    }

    // "[" string "]"
    [[nodiscard]] Result<std::string_view> bracketed()
    {
        using K = MarkupTokenKind;
        TRY_VOID(expect(K::OpenSquare));
        std::string_view const value = TRY(expect(K::UserString));
        TRY_VOID(expect(K::CloseSquare));
        return value;
    }

    [[nodiscard]] Result<std::string_view> expect(MarkupTokenKind kind)
    {
        if (!m_tokens.has(m_cursor))
            return std::unexpected(error_of("Unexpected end of token stream.", m_tokens.position(m_cursor)));
        if (m_tokens.kind(m_cursor) != kind) {
            std::string message = "Expected a token of type \"";
            message += token_kind_name(kind);
            message += "\"!";
            // A missing text means something before this token is at fault, not the token.
            PeltaCode const code = kind == MarkupTokenKind::UserString ? PeltaCode::Other : PeltaCode::MarkupCharacter;
            return std::unexpected(PeltaError{std::move(message), m_tokens.position(m_cursor), code});
        }
        return m_tokens.text(m_cursor++);
    }

public:
    // For tools that explain a failure: the token the parser stands on, and the first token of
    // the inline element it was reading.
    std::size_t const& cursor() const { return m_cursor; }
    std::size_t element_start() const { return m_element; }

private:
    Tokens& m_tokens;
    Sink& m_sink;
    std::size_t m_cursor = 0;
    std::size_t m_element = 0;
    std::string_view m_language;
    std::vector<Frame> m_frames;
};

}  // namespace pelta::detail
