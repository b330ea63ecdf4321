// Compile and render a listing layout over a 1,000-page collection, as one page's render does;
// the same page with its header and footer in called layouts and pasted inline; and a loop
// ordered by a key, at growing sizes.
#include "layout/compile.h"
#include "layout/render.h"
#include "layout/value.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using layout::make_value;

// Every path named here has to exist in the object that context() builds: page,
// site.config.user_config, site.iter_content.posts and data.links.items. A key renamed on one side
// must be renamed on the other.
constexpr std::string_view listing = R"(<!doctype html>
<html><head><title>{ page.data.title } | { site.config.user_config.name }</title></head>
<body>
{{ with site.config.user_config as cfg }}<header>{ cfg.name }: { cfg.tagline }</header>{{ endwith }}
<main>{ page.content | unescaped }</main>
<ul>
{{- for post in site.iter_content.posts }}
  <li class="{{ if @first }}first{{ endif }}{{ if @last }}last{{ endif }}">
    <a href="{ post.url }">{ @index }. { post.data.title }</a>
    {{- if post.data.description }}<p>{ post.data.description }</p>{{ else }}<p>No description.</p>{{ endif }}
    {{- if not post.data.user_config }}{{ else }}<span>{ post.data.user_config.tag }</span>{{ endif }}
  </li>
{{- endfor }}
</ul>
{# the footer reads a data file #}
<footer>{{ for link in data.links.items }}<a href="{ link.href }">{ link.name }</a>{{ endfor }}</footer>
</body></html>
)";

// The number decides which optional fields are filled: the description is empty when n divides by
// 3, and user_config is an object only for odd n. So page(3) has an empty description and the tag
// tag3, page(4) has a summary and a null user_config, and page(6) has neither. In C++ the
// remainder of -1 by 2 or 3 is -1, which counts as true, so page(-1) gets both.
layout::ValuePtr page(int n)
{
    std::string const id = std::to_string(n);
    layout::Object data{
        {"title", make_value("Post number " + id)},
        {"layout", make_value("post")},
        {"description", make_value(n % 3 ? "A short summary of post " + id : std::string())},
        {"user_config", n % 2 ? make_value(layout::Object{{"tag", make_value("tag" + id)}}) : layout::null_value()},
    };
    return make_value(layout::Object{
        {"data", make_value(std::move(data))},
        {"content", make_value("<p>Body of post " + id + "</p>")},
        {"url", make_value("/posts/post-" + id)},
    });
}

// The page being rendered is page(-1), so it is none of the posts, which are numbered 0 to 999 and
// stay in that order.
layout::ValuePtr context()
{
    layout::Array posts;
    for (int i = 0; i < 1000; ++i)
        posts.push_back(page(i));
    layout::Array links;
    // None of these absolute addresses equals the page's url, /posts/post--1, so the comparison in
    // header fails for all five links and aria-current is not written.
    for (int i = 0; i < 5; ++i)
        links.push_back(make_value(layout::Object{{"name", make_value("Link " + std::to_string(i))},
                                                  {"href", make_value("https://example.com/" + std::to_string(i))}}));
    // The key iter_content occurs twice: under config it lists the collection names, and beside
    // config it holds the collections themselves. The loop in listing reads the second.
    auto site = make_value(layout::Object{
        {"config",
         make_value(layout::Object{
             {"dist_dir", make_value("dist")},
             {"copy_files", layout::null_value()},
             {"iter_content", make_value(layout::Array{make_value("posts")})},
             {"user_config",
              make_value(layout::Object{{"name", make_value("Verdel")}, {"tagline", make_value("Static sites")}})},
         })},
        {"iter_content", make_value(layout::Object{{"posts", make_value(std::move(posts))}})},
    });
    return make_value(layout::Object{
        {"site", site},
        {"page", page(-1)},
        {"data",
         make_value(layout::Object{{"links", make_value(layout::Object{{"items", make_value(std::move(links))}})}})},
    });
}

// The context is built before the timed loop, so an iteration covers registry set-up, compiling
// and rendering, but not the making of 1,000 posts.
void compile_and_render(benchmark::State& state)
{
    auto const root = context();
    std::size_t bytes = 0;
    for (auto _ : state) {
        layout::Registry registry;
        // The listing pipes page.content through the name unescaped, so that name is registered
        // before the render.
        registry.add_formatter("unescaped", layout::print_unescaped);
        registry.set_default_formatter(layout::print_unescaped);
        auto compiled = layout::compile(listing);
        if (!compiled) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop and
            // keeps the code below from dereferencing a result that holds an error.
            state.SkipWithError(compiled.error().message.c_str());
            return;
        }
        registry.add_template("listing", std::move(*compiled));
        auto rendered = registry.render("listing", root);
        if (!rendered) {
            state.SkipWithError(rendered.error().message.c_str());
            return;
        }
        bytes += rendered->size();
        benchmark::DoNotOptimize(rendered->data());
    }
    // The sum already covers all iterations, so it is not multiplied by their number. The rate
    // counts rendered output, not layout source.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());  // renders
}
BENCHMARK(compile_and_render)->Unit(benchmark::kMicrosecond);

// A typical page: a head and menu, a body, a footer. As one text, and as a page that calls the
// first and last parts, which a source serves from memory (the site reads them from files).
constexpr std::string_view header = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{ page.data.title } | { site.config.user_config.name }</title>
<link rel="stylesheet" href="/static/style.css"></head>
<body><header><a href="/">{ site.config.user_config.name }</a><nav><ul>
{{- for link in data.links.items }}<li><a href="{ link.href }"{{ if link.href == page.url }} aria-current="page"{{ endif }}>{ link.name }</a></li>{{ endfor }}
</ul></nav></header>
)";
// The header leaves the body element open and the footer closes it, so the three parts make a
// whole document only in the order header, body, footer.
constexpr std::string_view body = R"(<main><h1>{ page.data.title }</h1>
{{ if page.data.description }}<p class="lead">{ page.data.description }</p>{{ endif }}
<div class="prose">{ page.content }</div></main>
)";
constexpr std::string_view footer = R"(<footer><p>{ site.config.user_config.tagline }</p>
{{- for link in data.links.items }} <a href="{ link.href }">{ link.name }</a>{{ endfor }}
</footer></body></html>
)";

using Parts = std::map<std::string, std::string, std::less<>>;

// A registry set up as the site sets one up; with_source serves the header and footer by name.
void set_up(layout::Registry& registry, Parts const& parts, bool with_source)
{
    registry.add_formatter("unescaped", layout::print_unescaped);
    registry.set_default_formatter(layout::print_unescaped);
    // The source keeps a reference to parts, so parts must outlive the registry. In render_page it
    // does: parts is declared first, and locals are destroyed in reverse order.
    if (with_source)
        registry.set_template_source([&parts](std::string_view name) -> layout::Result<std::optional<std::string>> {
            // The map compares with std::less<>, so find takes the string_view as it is and builds
            // no temporary string.
            auto const found = parts.find(name);
            // An unknown name gives an empty optional inside a successful result, which keeps "no
            // such template" apart from a failed lookup.
            if (found == parts.end())
                return std::nullopt;
            return found->second;
        });
}

// Renders text as the template "page" in every iteration. Each pass of a real build keeps one
// registry (in_pass): the page's layout text is read again for every page (a copy here) and
// compiled only when it differs; without it, every page gets a fresh registry and compile.
void render_page(benchmark::State& state, std::string const& text, bool with_source, bool in_pass)
{
    auto const root = context();
    Parts const parts{{"header", std::string(header)}, {"footer", std::string(footer)}};
    auto registry = std::make_unique<layout::Registry>();
    set_up(*registry, parts, with_source);
    std::string compiled_text;
    for (auto _ : state) {
        // The fresh registry and its set-up are made inside the loop, so their cost is part of the
        // time per page.
        if (!in_pass) {
            registry = std::make_unique<layout::Registry>();
            set_up(*registry, parts, with_source);
            // The new registry holds no template yet. Without this reset the comparison below
            // would find the text unchanged, skip the compile, and the render would ask for a page
            // that was never added.
            compiled_text.clear();
        }
        std::string const read = text;
        // With in_pass this is true only in the first iteration, when compiled_text is still
        // empty: 100 iterations compile once, but copy and compare the text 100 times.
        if (read != compiled_text) {
            auto compiled = layout::compile(read);
            if (!compiled) {
                state.SkipWithError(compiled.error().message.c_str());
                return;
            }
            registry->add_template("page", std::move(*compiled));
            compiled_text = read;
        }
        auto rendered = registry->render("page", root);
        if (!rendered) {
            state.SkipWithError(rendered.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(rendered->data());
    }
    state.SetItemsProcessed(state.iterations());  // pages
}

std::string const inline_page = std::string(header) + std::string(body) + std::string(footer);
// The called names must match the keys of parts in render_page, and this page needs with_source
// set to true, since nothing else supplies header and footer.
std::string const calling_page =
    "{{ call header with @root -}}\n" + std::string(body) + "{{ call footer with @root -}}\n";

// The four benchmarks below cross two choices: parts inline or called, and a registry per page or
// one for the whole run. Comparing two that differ in one flag pair shows the cost of that choice
// alone.
void page_inline(benchmark::State& state) { render_page(state, inline_page, false, false); }
BENCHMARK(page_inline)->Unit(benchmark::kMicrosecond);

void page_calling_header_and_footer(benchmark::State& state) { render_page(state, calling_page, true, false); }
BENCHMARK(page_calling_header_and_footer)->Unit(benchmark::kMicrosecond);

void pass_page_inline(benchmark::State& state) { render_page(state, inline_page, false, true); }
BENCHMARK(pass_page_inline)->Unit(benchmark::kMicrosecond);

void pass_page_calling_header_and_footer(benchmark::State& state) { render_page(state, calling_page, true, true); }
BENCHMARK(pass_page_calling_header_and_footer)->Unit(benchmark::kMicrosecond);

// An ordered loop over n elements whose keys come in no order: the sort dominates.
void ordered_loop(benchmark::State& state)
{
    auto const count = static_cast<std::size_t>(state.range(0));
    layout::Array items;
    items.reserve(count);
    // The fixed seed gives the same keys in every run, so timings compare like with like. The
    // unsigned multiplication wraps modulo 2^64, which is well defined.
    std::uint64_t seed = 42;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The shift drops the low 20 bits, which repeat with short periods in a generator of this
        // kind, and leaves a 44-bit number as the key.
        items.push_back(make_value(layout::Object{{"date", make_value(std::to_string(seed >> 20))}}));
    }
    auto const root = make_value(layout::Object{{"items", make_value(std::move(items))}});
    layout::Registry registry;
    // Only the first element prints its date, so the output stays one key long however many items
    // are sorted.
    registry.add_template(
        "loop",
        *layout::compile("{{ for i in items by date descending }}{{ if @first }}{ i.date }{{ endif }}{{ endfor }}"));
    for (auto _ : state) {
        auto rendered = registry.render("loop", root);
        if (!rendered) {
            state.SkipWithError(rendered.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(rendered->data());
    }
    state.SetComplexityN(state.range(0));
}
// The sizes are 1,000, 10,000 and 100,000. The fit to n log n uses the count that each run passes
// to SetComplexityN.
BENCHMARK(ordered_loop)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
