// The two renderings of a diagnostic, for the position parts that are and are not known.
#include "dev/diagnostic.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using verdel::dev::Diagnostic;

TEST(Diagnostic, ShowsOnlyWhatIsKnown)
{
    struct Case {
        std::string_view name;
        Diagnostic diagnostic;
        std::string_view text, json;
    };
    Case const cases[] = {
        {"about no file",
         {"", {}, "Traversal error: x", std::nullopt, std::nullopt},
         "error: Traversal error: x\n",
         "{\"file\":null,\"line\":null,\"column\":null,\"severity\":\"error\",\"message\":\"Traversal error: x\",\"hint\":null}\n"},
        {"a whole line",
         {"a.rux", {3, 0}, "m", std::nullopt, "\"k\" >~< 1"},
         "a.rux:3: error: m\n    3 | \"k\" >~< 1\n",
         "{\"file\":\"a.rux\",\"line\":3,\"column\":null,\"severity\":\"error\",\"message\":\"m\",\"hint\":null}\n"},
        {"past the last line",
         {"a.rux", {9, 1}, "m", "h", std::nullopt},
         "a.rux:9:1: error: m\nhint: h\n",
         "{\"file\":\"a.rux\",\"line\":9,\"column\":1,\"severity\":\"error\",\"message\":\"m\",\"hint\":\"h\"}\n"},
        {"texts that need escapes",
         {"a\"b", {}, "x\\y\n\x01", std::nullopt, std::nullopt},
         "a\"b: error: x\\y\n\x01\n",
         "{\"file\":\"a\\\"b\",\"line\":null,\"column\":null,\"severity\":\"error\",\"message\":\"x\\\\y\\n\\u0001\",\"hint\":null}\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdel::dev::format_text(c.diagnostic), c.text);
        EXPECT_EQ(verdel::dev::format_json(c.diagnostic), c.json);
    }
}

}  // namespace
