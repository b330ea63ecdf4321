// compile_markup on a large body that mixes every construct a page uses.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pelta/html.h"

namespace {

// Whole sections are appended until the target is reached, so the body ends on a section boundary
// and can be longer than asked by up to one section. A target of 0 gives an empty body.
std::string realistic_body(std::size_t target_bytes)
{
    std::string body;
    body.reserve(target_bytes + 512);
    for (std::size_t section = 0; body.size() < target_bytes; ++section) {
        // The number goes into the heading, the link and the image, so no two sections are
        // identical.
        std::string const n = std::to_string(section);
        body += "<3<3 Section " + n + ": getting started\n\n";
        body += "This paragraph explains _how the build works_ and why *each step* matters; run <verdel build> "
                "to see it, or read the guide at length before you change the configuration.\n";
        body += "Another line with _bold and *nested italic* text_, plain words, numbers like 42 and café ✓.\n\n";
        body += "~ first item with <inline code>\n";
        body += "~ second item links to >(%[docs][the documentation][/docs/page-" + n + "])< for details\n";
        body += "~ third item is _important_\n\n";
        body += "# an editor's note that never reaches the page\n";
        body += ">($[diagram " + n + "][/images/diagram-" + n + ".png])<\n\n";
    }
    return body;
}

void BM_CompileMarkup(benchmark::State& state)
{
    std::string const body = realistic_body(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto html = pelta::compile_markup(body);
        if (!html)
            state.SkipWithError(html.error().message.c_str());
        benchmark::DoNotOptimize(html);
    }
    // The rate uses the real body size, not the requested one, because of that overshoot.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}
// The sizes are 8,388,608 and 65,536 bytes; similar byte rates at both mean that time grows in
// line with the input.
BENCHMARK(BM_CompileMarkup)->Arg(8 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
