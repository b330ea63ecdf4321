// Writes HTML for parse events into one string. render_html drives it from a tree and
// compile_markup straight from the parser, so both write the same bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "parser_internal.h"

namespace pelta::detail {

class HtmlWriter {
public:
    explicit HtmlWriter(std::string& out) : m_out(out) {}

    void comment() {}
    void open_list() { m_out += "<ul>"; }
    void close_list() { m_out += "</ul>"; }

    void open_heading(std::size_t level)
    {
        m_level = level;  // headings never nest
        m_out += "<h";
        append_level();
        m_out += '>';
    }

    void open(Frame frame)
    {
        switch (frame) {
        case Frame::Paragraph: m_out += "<p>"; break;
        case Frame::Heading: break;  // opened by open_heading
        case Frame::ListItem: m_out += "<li>"; break;
        case Frame::Bold: m_out += "<strong>"; break;
        case Frame::Italic: m_out += "<i>"; break;
        case Frame::QuoteLine: m_out += "<p>"; break;
        }
    }

    void close(Frame frame)
    {
        switch (frame) {
        case Frame::Paragraph: m_out += "</p>"; break;
        case Frame::Heading:
            m_out += "</h";
            append_level();
            m_out += '>';
            break;
        case Frame::ListItem: m_out += "</li>"; break;
        case Frame::Bold: m_out += "</strong>"; break;
        case Frame::Italic: m_out += "</i>"; break;
        case Frame::QuoteLine: m_out += "</p>"; break;
        }
    }

    void text(std::string_view text) { m_out += text; }

    void code(std::string_view text)
    {
        m_out += "<code>";
        m_out += text;
        m_out += "</code>";
    }

    void image(std::string_view alt, std::string_view url)
    {
        m_out += "<img alt=\"";
        m_out += alt;
        m_out += "\" src=\"";
        m_out += url;
        m_out += "\"/>";
    }

    void link(std::string_view alt, std::string_view text, std::string_view url)
    {
        if (alt.empty()) {
            m_out += "<a href=\"";
        } else {
            m_out += "<a alt=\"";
            m_out += alt;
            m_out += "\" href=\"";
        }
        m_out += url;
        m_out += "\">";
        m_out += text;
        m_out += "</a>";
    }

    void open_quote() { m_out += "<blockquote>"; }
    void close_quote() { m_out += "</blockquote>"; }

    void open_code_block(std::string_view language)
    {
        m_out += "<pre><code";
        if (!language.empty()) {
            m_out += " class=\"language-";
            m_out += language;
            m_out += '"';
        }
        m_out += '>';
    }

    // The one place where text is escaped: a code block shows what was written.
    void code_text(std::string_view text)
    {
        for (char c : text) {
            switch (c) {
            case '&': m_out += "&amp;"; break;
            case '<': m_out += "&lt;"; break;
            case '>': m_out += "&gt;"; break;
            default: m_out += c;
            }
        }
    }

    void close_code_block() { m_out += "</code></pre>"; }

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
