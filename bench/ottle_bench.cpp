// Command-line library hot paths: lexing and parsing a long argument vector, and the usage text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ottle/app.h"
#include "ottle/help.h"
#include "ottle/lexer.h"

namespace {

// The flag is true for the names that command_line follows with a value, as in build or -c, and
// false for version and help, which it gives together as -vh.
ottle::App command_app()
{
    ottle::App app("Verdel", "0.2.0");
    (void)app.add_arg("build", true, "builds a Verdel project");
    (void)app.add_arg("test", true, "tests whether a Verdel project can be built");
    (void)app.add_arg("clean", true, "cleans a Verdel project");
    (void)app.add_arg("version", false, "displays version information");
    (void)app.add_arg("help", false, "displays usage information");
    return app;
}

// A valid command line of `groups` repetitions of five kinds of word.
std::vector<std::string> command_line(std::int64_t groups, std::int64_t& bytes)
{
    // One group is seven words and 39 bytes, with each accented letter counted as two, so 1,000
    // groups give 7,000 words and 39,000 bytes. The total goes out through bytes, which is reset
    // first.
    std::vector<std::string> words;
    bytes = 0;
    for (std::int64_t i = 0; i < groups; ++i) {
        for (char const* word : {"build", "site/\xC3\xA9t\xC3\xA9", "-vh", "--test", "other/path", "-c", "out"}) {
            words.emplace_back(word);
            bytes += static_cast<std::int64_t>(words.back().size());
        }
    }
    return words;
}

void BM_LexArgs(benchmark::State& state)
{
    std::int64_t bytes = 0;
    std::vector<std::string> const words = command_line(state.range(0), bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(ottle::lex_args(words));
    // Here bytes is the size of one argument vector, so it is multiplied by the iterations.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LexArgs)->Arg(1)->Arg(1000)->Arg(100000);

void BM_ParseArgs(benchmark::State& state)
{
    std::int64_t bytes = 0;
    std::vector<std::string> const words = command_line(state.range(0), bytes);
    ottle::App const prototype = command_app();
    for (auto _ : state) {
        // The copy falls inside the timed loop, so its cost is part of the result; the prototype
        // itself stays unparsed.
        ottle::App app = prototype;  // an App parses only once
        auto result = app.parse_args(words);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(app.was_used("build"));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseArgs)->Arg(1)->Arg(1000)->Arg(100000);

void BM_UsageText(benchmark::State& state)
{
    ottle::App const app = command_app();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto text = ottle::usage_text(app);
        // The length is added up per iteration, so the sum is reported below without multiplying.
        bytes += static_cast<std::int64_t>(text->size());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_UsageText);

}  // namespace
