// Lexing, parsing and record filling of a large data file: the path every data file and every
// front matter takes.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "rux/deserialize.h"
#include "rux/lexer.h"
#include "rux/parser.h"
#include "rux/token_stream.h"
#include "verdel/context.h"

namespace {

// `items` sections of four to six string entries, with the odd comment, as a data file holds.
std::string data_file(std::size_t items)
{
    static char const* const keys[] = {"title", "author", "url", "summary", "published", "category"};
    std::string text = "# generated catalogue\n\"version\" >~< 3\n\"items\" >~< [\n";
    for (std::size_t i = 0; i < items; ++i) {
        text += "    |\n";
        // The count cycles through 4, 5 and 6, so k reaches 5 at most, the last index of keys. A
        // higher count needs more keys.
        std::size_t const fields = 4 + i % 3;
        for (std::size_t k = 0; k < fields; ++k) {
            text += "        \"";
            text += keys[k];
            text += "\" >~< \"";
            text += keys[k];
            text += " of item number ";
            text += std::to_string(i);
            if (k == 3)
                text += ", a longer text that goes past the small-string buffer";
            text += "\"\n";
        }
        // Items 0, 10, 20 and so on carry a comment, which makes 4,000 of them in the corpus of
        // 40,000 items.
        if (i % 10 == 0)
            text += "        # reviewed\n";
        // The comma separates sections, so the last one goes without: two items end in "|," and
        // then "|".
        text += i + 1 < items ? "    |,\n" : "    |\n";
    }
    text += "]\n";
    return text;
}

std::string const& corpus()
{
    // The text is built on the first call and shared by the three benchmarks. Each calls corpus()
    // before its loop, so building it is not timed.
    static std::string const text = data_file(40'000);
    return text;
}

void lex_only(benchmark::State& state)
{
    std::string const& text = corpus();
    for (auto _ : state) {
        auto tokens = rux::lex(text);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void lex_and_parse(benchmark::State& state)
{
    std::string const& text = corpus();
    for (auto _ : state) {
        // Lexing is repeated here, so the time above that of lex_only is what the token stream and
        // the parser add.
        auto stream = rux::TokenStream::create(*rux::lex(text));
        auto nodes = rux::parse(*stream);
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void from_str_data_file(benchmark::State& state)
{
    std::string const& text = corpus();
    // This is the size of the one input in millions of bytes, not a total over the iterations.
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    for (auto _ : state) {
        // This takes the same text through to the filled record, so it compares directly with the
        // two benchmarks above.
        auto data = verdel::data_file_from_str(text);
        if (!data)
            state.SkipWithError(data.error().message.c_str());
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(lex_only)->Unit(benchmark::kMillisecond);
BENCHMARK(lex_and_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(from_str_data_file)->Unit(benchmark::kMillisecond);

}  // namespace
