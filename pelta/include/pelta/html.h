// HTML rendering of a pelta document: one line of HTML, nothing escaped, nothing added between
// elements. compile_markup is the whole pipeline for a page body (lex, parse, render).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pelta/error.h"
#include "pelta/parser.h"

namespace pelta {

[[nodiscard]] Result<std::string> render_html(std::vector<Statement> const& statements);

// Same results and messages as tokenize, parse_statements and render_html in turn, without
// building the intermediate token list and tree.
[[nodiscard]] Result<std::string> compile_markup(std::string_view body);

}  // namespace pelta
