// Writes HTML for parse events into one string. render_html drives it from a tree and
// compile_markup straight from the parser, so both write the same bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "parser_internal.h"

namespace pelta::detail {

using namespace std::string_view_literals;

inline PeltaError no_statements() { return PeltaError{"Statement vector cannot be empty."}; }

class HtmlWriter {
public:
    explicit HtmlWriter(std::string& out) : m_out(out) {}

    // Every piece goes through here, inlined with the string's own append, so that how much
    // else the writer holds does not change how the compiler treats the hot path.
    [[gnu::always_inline, gnu::flatten]] void put(std::string_view piece) { m_out.append(piece.data(), piece.size()); }

    void comment() {}
    void open_list() { put("<ul>"sv); }
    void close_list() { put("</ul>"sv); }

    void open_heading(std::size_t level)
    {
        m_level = level;  // headings never nest
        put("<h"sv);
        append_level();
        m_out += '>';
    }

    void open(Frame frame)
    {
        switch (frame) {
        case Frame::Paragraph: put("<p>"sv); break;
        case Frame::Heading: break;  // opened by open_heading
        case Frame::ListItem: put("<li>"sv); break;
        case Frame::Bold: put("<strong>"sv); break;
        case Frame::Italic: put("<i>"sv); break;
        case Frame::QuoteLine: put("<p>"sv); break;
        }
    }

    void close(Frame frame)
    {
        switch (frame) {
        case Frame::Paragraph: put("</p>"sv); break;
        case Frame::Heading:
            put("</h"sv);
            append_level();
            m_out += '>';
            break;
        case Frame::ListItem: put("</li>"sv); break;
        case Frame::Bold: put("</strong>"sv); break;
        case Frame::Italic: put("</i>"sv); break;
        case Frame::QuoteLine: put("</p>"sv); break;
        }
    }

    void text(std::string_view text) { put(text); }

    void code(std::string_view text)
    {
        put("<code>"sv);
        put(text);
        put("</code>"sv);
    }

    void image(std::string_view alt, std::string_view url)
    {
        put("<img alt=\""sv);
        put(alt);
        put("\" src=\""sv);
        put(url);
        put("\"/>"sv);
    }

    void link(std::string_view alt, std::string_view text, std::string_view url)
    {
        if (alt.empty()) {
            put("<a href=\""sv);
        } else {
            put("<a alt=\""sv);
            put(alt);
            put("\" href=\""sv);
        }
        put(url);
        put("\">"sv);
        put(text);
        put("</a>"sv);
    }

    void open_quote() { put("<blockquote>"sv); }
    void close_quote() { put("</blockquote>"sv); }

    void open_code_block(std::string_view language)
    {
        put("<pre><code"sv);
        if (!language.empty()) {
            put(" class=\"language-"sv);
            put(language);
            m_out += '"';
        }
        m_out += '>';
    }

    // The one place where text is escaped: a code block shows what was written.
    void code_text(std::string_view text)
    {
        for (char c : text) {
            switch (c) {
            case '&': put("&amp;"sv); break;
            case '<': put("&lt;"sv); break;
            case '>': put("&gt;"sv); break;
            default: m_out += c;
            }
        }
    }

    void close_code_block() { put("</code></pre>"sv); }

private:
    void append_level()
    {
        char digits[24];
        auto const end = std::to_chars(digits, digits + sizeof digits, m_level).ptr;
        m_out.append(digits, end);
    }

    std::string& m_out;
    std::size_t m_level = 1;
};

}  // namespace pelta::detail
