// Fixture projects shared by the tests of check and serve: a small project that builds, and the
// placement and copy rules each tool must apply exactly as the build does.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runner.h"

namespace site_cases {

inline std::string const front = "\"title\" >~< \"About\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"More\"\n";

// A small project that builds; each case breaks or bends one file of it.
inline e2e::Files const working = {
    {"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\"]\n"},
    {"layouts/page.layout", "<h1>{ page.data.title }</h1>\n{ page.content }\n"},
    {"index.epelta",
     "\"title\" >~< \"Home\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"Start\"\n(^-^)\n<3 Welcome\n"},
    {"about.epelta", front + "(^-^)\nAbout us.\n"},
    {"static/site.css", "body { color: red; }\n"},
    {"data/links.rux", "\"items\" >~< [ | \"name\" >~< \"One\" | ]\n"},
};

// The working project with some files replaced or added.
inline e2e::Files project(e2e::Files const& changes, e2e::Files base = working)
{
    std::map<std::string, std::string> files(base.begin(), base.end());
    for (auto const& [path, text] : changes)
        files[path] = text;
    return e2e::Files(files.begin(), files.end());
}

inline std::string copying(std::string_view entries, std::string_view dist = "public")
{
    return "\"dist_dir\" >~< \"" + std::string{dist} + "\"\n\"copy_files\" >~< [" + std::string{entries} + "]\n";
}

// The dist_dir a fixture's config.rux names.
inline std::string dist_dir_of(e2e::Files const& files)
{
    for (auto const& [path, text] : files)
        if (path == "config.rux") {
            std::string_view const key = "\"dist_dir\" >~< \"";
            std::size_t start = text.find(key) + key.size();
            return text.substr(start, text.find('"', start) - start);
        }
    return {};
}

struct Named {
    std::string_view name;
    e2e::Files files;
};

// Where the build puts pages and copies, case by case; some build, some are refused.
inline std::vector<Named> placement_cases()
{
    return {
        {"working", working},
        {"collections and data in use",
         project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"},
                  {"posts/one.epelta", front},
                  {"layouts/page.layout",
                   "{{ for p in site.iter_content.posts }}{ p.url }{{ endfor }}"
                   "{{ for l in data.links.items }}{ l.name }{{ endfor }}"}})},
        // Which of the two fails depends on the listing order; every tool must see the same one.
        {"a page directory where a page file is written", project({{"index.html.epelta", front}})},
        {"a collection entry without extension",
         project({{"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"},
                  {"posts/README", "notes\n"}})},
        {"output outside the project", project({{"config.rux", "\"dist_dir\" >~< \"../out\"\n"}})},
        {"a page above the output", project({{"...epelta", front}})},
        {"a lone page named with a dot", project({{"x/..epelta", front}})},
        {"two pages on one index.html", project({{"x.epelta", front}, {"x/..epelta", front}})},
        {"site.pages, a permalink and a draft in use",
         project({{"layouts/page.layout", "{{ for p in site.pages }}{ p.url | escape };{{ endfor }}"},
                  {"feed.epelta", front + "\"permalink\" >~< \"/feed.xml\"\n"},
                  {"notes.epelta", front + "\"permalink\" >~< \"/all/notes/\"\n"},
                  {"idea.epelta", front + "\"draft\" >~< true\n"}})},
        {"two pages on one permalink",
         project({{"a.epelta", front + "\"permalink\" >~< \"/f.xml\"\n"},
                  {"b.epelta", front + "\"permalink\" >~< \"/f.xml\"\n"}})},
        {"a permalink file where a page needs a directory",
         project({{"a.epelta", front + "\"permalink\" >~< \"/posts\"\n"}, {"posts/b.epelta", front}})},
        {"a permalink that climbs", project({{"a.epelta", front + "\"permalink\" >~< \"/../a\"\n"}})},
        {"a permalink onto a copied file", project({{"a.epelta", front + "\"permalink\" >~< \"/static/site.css\"\n"}})},
        {"a copy entry that climbs", project({{"config.rux", copying("\"static/..\"")}, {"static/a.css", "a"}})},
        // A copy entry read through the output: it exists once the pages are written.
        {"a copy entry through .. of the output", project({{"config.rux", copying("\"out/../static\"", "out")}})},
        {"a copy entry through .. of a page directory",
         project({{"config.rux", copying("\"public/about/../../static\"")}})},
        {"a copy entry through .. of a missing directory",
         project({{"config.rux", copying("\"public/none/../../static\"")}})},
        {"a copy entry onto a page's index.html",
         project({{"config.rux", copying("\"extra/index.html\"")}, {"extra/index.html", "<p>\n"}})},
        {"a page directory onto a copied file",
         project({{"config.rux", copying("\"extra/about\"")}, {"extra/about", "x"}})},
        {"a copied directory over a page directory",
         project({{"config.rux", copying("\"extra/about\"")}, {"extra/about/logo.svg", "<svg/>"}})},
        {"two copy entries onto one file",
         project({{"config.rux", copying("\"static\", \"more/static\"")}, {"more/static/site.css", "p {}\n"}})},
        {"an entry that names the output itself", project({{"config.rux", copying("\"public\"")}})},
        {"an entry that names a page directory", project({{"config.rux", copying("\"public/about\"")}})},
        {"an entry inside the output that no page makes", project({{"config.rux", copying("\"public/none\"")}})},
        {"copies but no page", {{"config.rux", copying("\"static\"")}, {"static/site.css", "p {}\n"}}},
    };
}

}  // namespace site_cases
