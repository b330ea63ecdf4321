// The parser as a template over the token source and a sink of parse events, so parse_statements
// (builds the tree) and compile_markup (writes HTML straight away) share every grammar decision
// and message. Spans nest through an explicit frame stack, never through recursion.
//
// Token source: has(i) (is there a token at index i), kind(i), text(i) -> std::string_view,
// position(i) -> where token i starts (the end of the text when there is none; unknown when the
// source has no text). The
// parser asks has(i) before it reads index i, and never reads below its cursor or more than two
// tokens past it, so a source may lex lazily and keep only a small window.
// Sink: comment(), open_list(), close_list(), open_heading(level), open(Frame), close(Frame),
//       text(s), code(s), image(alt, url), link(alt, text, url).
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
enum class Frame : unsigned char { Paragraph, Heading, ListItem, Bold, Italic };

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

    [[nodiscard]] Result<void> inline_element(MarkupTokenKind kind)
    {
        using K = MarkupTokenKind;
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
        default:
            return std::unexpected(
                error_of("Expected an inline element.", m_tokens.position(m_cursor), PeltaCode::MarkupCharacter));
        }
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

    Tokens& m_tokens;
    Sink& m_sink;
    std::size_t m_cursor = 0;
    std::vector<Frame> m_frames;
};

}  // namespace pelta::detail
