// Turns a token stream into the document tree. Nesting is handled with a heap stack, not
// recursion, so depth is limited only by memory.
#pragma once

#include <vector>

#include "rux/document.h"
#include "rux/error.h"
#include "rux/token_stream.h"

namespace rux {

// Statements until the stream is exhausted; the first failure ends parsing.
[[nodiscard]] Result<std::vector<Node>> parse(TokenStream& stream);

// One statement at the cursor, sections and their bodies included; the cursor ends past it.
[[nodiscard]] Result<Node> parse_statement(TokenStream& stream);

}  // namespace rux
