// Parsing straight from text, for record filling: the same steps as lex, TokenStream and parse,
// over the lexer's compact spans.
#pragma once

#include <string_view>

#include "rux/document.h"
#include "rux/error.h"

namespace rux::detail {

[[nodiscard]] Result<Body> parse_text(std::string_view text);

}  // namespace rux::detail
