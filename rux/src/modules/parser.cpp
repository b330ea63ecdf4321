#include "rux/parser.h"

#include "modules/parser_internal.h"

namespace rux {

Result<Node> parse_statement(TokenStream& stream)
{
    Body one;
    TRY_VOID(detail::parse_into(stream, one));
    return std::move(one.front());
}

Result<std::vector<Node>> parse(TokenStream& stream)
{
    std::vector<Node> nodes;
    while (!stream.at_end())
        TRY_VOID(detail::parse_into(stream, nodes));
    return nodes;
}

} // namespace rux
