// Small builders for value trees, and a render set up the way the site builder does it.
#pragma once

#include "layout/compile.h"
#include "layout/render.h"
#include "layout/value.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace layout::testing {

inline ValuePtr str(std::string_view text) { return make_value(text); }

inline ValuePtr arr(std::initializer_list<ValuePtr> elements) { return make_value(Array(elements)); }

inline ValuePtr obj(std::initializer_list<std::pair<std::string const, ValuePtr>> members)
{
    return make_value(Object(members));
}

// Compiles text as the one template "page" and renders it; the error is compile's or render's.
inline Result<std::string> render_layout(std::string_view text, ValuePtr const& root)
{
    auto compiled = compile(text);
    if (!compiled)
        return std::unexpected(compiled.error());
    Registry registry;
    registry.add_formatter("unescaped", print_unescaped);
    registry.set_default_formatter(print_unescaped);
    registry.add_template("page", std::move(*compiled));
    return registry.render("page", root);
}

}  // namespace layout::testing
