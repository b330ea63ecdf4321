// Compile and render a listing layout over a 1,000-page collection, as one page's render does.
#include "layout/compile.h"
#include "layout/render.h"
#include "layout/value.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

using layout::make_value;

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

layout::ValuePtr context()
{
    layout::Array posts;
    for (int i = 0; i < 1000; ++i)
        posts.push_back(page(i));
    layout::Array links;
    for (int i = 0; i < 5; ++i)
        links.push_back(make_value(layout::Object{{"name", make_value("Link " + std::to_string(i))},
                                                  {"href", make_value("https://example.com/" + std::to_string(i))}}));
    auto site = make_value(layout::Object{
        {"config", make_value(layout::Object{
                       {"dist_dir", make_value("dist")},
                       {"copy_files", layout::null_value()},
                       {"iter_content", make_value(layout::Array{make_value("posts")})},
                       {"user_config", make_value(layout::Object{{"name", make_value("Verdel")},
                                                                 {"tagline", make_value("Static sites")}})},
                   })},
        {"iter_content", make_value(layout::Object{{"posts", make_value(std::move(posts))}})},
    });
    return make_value(layout::Object{
        {"site", site},
        {"page", page(-1)},
        {"data", make_value(layout::Object{{"links", make_value(layout::Object{{"items", make_value(std::move(links))}})}})},
    });
}

void compile_and_render(benchmark::State& state)
{
    auto const root = context();
    std::size_t bytes = 0;
    for (auto _ : state) {
        layout::Registry registry;
        registry.add_formatter("unescaped", layout::print_unescaped);
        registry.set_default_formatter(layout::print_unescaped);
        auto compiled = layout::compile(listing);
        if (!compiled) {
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
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());   // renders
}
BENCHMARK(compile_and_render)->Unit(benchmark::kMicrosecond);

} // namespace
