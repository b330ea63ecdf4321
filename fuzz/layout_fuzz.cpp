// A layout text compiled and rendered against a small fixed context shaped like a page's. The
// layout is registered under "page", the name it can call itself by, and the context holds a
// chain of objects deeper than the call bound, so "{{ call page with next }}" reaches it. A few
// other names are served by a template source, as layouts read from files would be.
// Beyond not crashing: a failed render leaves the output it was appending to unchanged, both
// render forms agree, and every message has the shape the engine promises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invariants.h"
#include "layout/compile.h"
#include "layout/render.h"
#include "layout/value.h"

namespace {

using layout::make_value;
using layout::null_value;

layout::ValuePtr make_context()
{
    // Each level calls itself with "next"; nothing but the bound stops it before the end.
    layout::ValuePtr chain = make_value(layout::Object{{"title", make_value("last")}});
    for (std::size_t level = 0; level < layout::max_call_depth + 16; ++level)
        chain = make_value(layout::Object{{"next", chain}, {"title", make_value("level")}});

    auto page_of = [](char const* title, char const* url) {
        return make_value(layout::Object{
            {"content", make_value("<p>Hello</p>")},
            {"data",
             make_value(layout::Object{{"description", make_value("About")},
                                       {"layout", make_value("page")},
                                       {"title", make_value(title)},
                                       {"user_config", null_value()}})},
            {"url", make_value(url)},
        });
    };
    layout::ValuePtr config = make_value(layout::Object{
        {"copy_files", null_value()},
        {"dist_dir", make_value("public")},
        {"iter_content", make_value(layout::Array{make_value("posts"), make_value("empty")})},
        {"user_config", make_value(layout::Object{{"site_name", make_value("Notes")}, {"blank", make_value("")}})},
    });
    layout::ValuePtr site = make_value(layout::Object{
        {"config", config},
        {"iter_content",
         make_value(
             layout::Object{{"posts", make_value(layout::Array{page_of("A", "/posts/a"), page_of("B", "/posts/b")})},
                            {"empty", make_value(layout::Array{})}})},
    });
    layout::ValuePtr data = make_value(layout::Object{
        {"nav",
         make_value(layout::Object{{"items",
                                    make_value(layout::Array{
                                        make_value(layout::Object{{"name", make_value("One")}}),
                                        make_value(layout::Object{{"name", make_value("Two")}}),
                                    })}})},
    });
    return make_value(layout::Object{{"data", data}, {"next", chain}, {"page", page_of("Home", "/")}, {"site", site}});
}

constexpr std::string_view render_messages[] = {
    "Encountered rendering error on line ",
    "Call to sub-template \"",
    "Call to value formatter \"",
    "Expected a printable value but found array or object.",
    "Used @index outside of a foreach block.",
};

std::size_t count_of(std::string_view text, std::string_view word)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text = fuzz::as_text(data, size);
    // Nested loops over a two-element array double the output per level; past this many the
    // run time says nothing about the engine.
    if (count_of(text, "for") > 16)
        return 0;

    auto compiled = layout::compile(text);
    if (!compiled) {
        std::string const& message = compiled.error().message;
        fuzz::check_message(message, text);
        fuzz::check(message.starts_with("Failed to parse the template (line "), "unknown compile message", message);
        return 0;
    }

    static layout::ValuePtr const context = make_context();
    layout::Registry registry;
    registry.add_template("page", std::move(*compiled));
    registry.add_formatter("unescaped", layout::print_unescaped);
    registry.set_template_source([](std::string_view name) -> layout::Result<std::optional<std::string>> {
        if (name == "header")
            return "<h>{ page.data.title }</h>";
        if (name == "loop")
            return "{{ call page with next }}";
        if (name == "broken")
            return "{{ if x }";
        if (name == "unreadable")
            return std::unexpected(layout::TemplateError{"I/O error: Permission denied (os error 13)"});
        return std::nullopt;
    });

    std::string const before = "kept: \xe2\x9c\x93";
    std::string out = before;
    auto appended = registry.render("page", context, out);
    auto whole = registry.render("page", context);
    fuzz::check(appended.has_value() == whole.has_value(), "the two render forms disagree on success");
    if (!appended) {
        fuzz::check(out == before, "a failed render changed the output", out);
        std::string const& message = appended.error().message;
        fuzz::check_message(message, text);
        fuzz::check(message == whole.error().message, "the two render forms give different messages", message);
        bool known = false;
        for (std::string_view start : render_messages)
            known = known || message.starts_with(start);
        fuzz::check(known, "unknown render message", message);
        return 0;
    }
    fuzz::check(out.size() >= before.size() && std::string_view{out}.substr(0, before.size()) == before,
                "a render replaced what was already in the output", out);
    fuzz::check(std::string_view{out}.substr(before.size()) == *whole, "the two render forms give different text",
                *whole);
    if (fuzz::valid_utf8(text))
        fuzz::check(fuzz::valid_utf8(*whole), "valid layout and context rendered to invalid UTF-8", *whole);
    return 0;
}
