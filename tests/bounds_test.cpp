// Hostile sizes end to end: deep nesting in each language, a self-calling layout, a huge page and
// a huge data file. Each run ends with one result (status 0 or 1 and exactly one message) and uses
// memory in proportion to its input.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <string>

#include "runner.h"

namespace {

using Tree = std::map<std::string, std::string>;

constexpr std::size_t million = 1'000'000;

std::string const config = "\"dist_dir\" >~< \"public\"\n";
std::string const front_matter = "\"title\" >~< \"Home\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n";

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

using e2e::Project;

void expect_built(e2e::Outcome const& outcome)
{
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "Project at path \"site\" built.\n");
    EXPECT_EQ(outcome.status, 0);
}

void expect_failure(e2e::Outcome const& outcome, std::string const& err)
{
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(outcome.status, 1);
}

// Sanitizers keep shadow memory and freed blocks aside, roughly doubling what a run holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t sanitizer_factor = 2;
#else
constexpr std::size_t sanitizer_factor = 1;
#endif

// The largest resident size of any run this test process has waited for, in bytes.
std::size_t peak_run_bytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

TEST(Bounds, MillionNestedSections)
{
    std::string const nested = repeat("\"deep\" >~< |\n", million);
    struct Case {
        char const* name;
        e2e::Files files;
        std::string err;  // empty for a successful build
    };
    Case const cases[] = {
        {"under a key no field wants", {{"config.rux", config + nested + "\"leaf\" >~< \"x\"\n"}}, ""},
        {"empty innermost section",
         {{"config.rux", config + nested + "\"leaf\" >~< ||\n"}},
         "RUX error: AST cannot be empty.\n"},
        {"inside user_config",
         {{"config.rux", config + "\"user_config\" >~< |\n" + nested}},
         "RUX error: invalid type: map, expected a string\n"},
        {"inside a data file's items",
         {{"config.rux", config}, {"data/nav.rux", "\"items\" >~< [ |\n" + nested + "\"leaf\" >~< \"x\"\n"}},
         "RUX error: invalid type: map, expected a string\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Project project{c.files};
        if (c.err.empty())
            expect_built(project.build());
        else
            expect_failure(project.build(), c.err);
    }
}

TEST(Bounds, MillionDataItems)
{
    auto project_with = [](std::size_t items) {
        return std::make_unique<Project>(e2e::Files{
            {"config.rux", config},
            {"layouts/page.layout", "{{ for item in data.nav.items }}{ item.name }{{ endfor }}"},
            {"index.epelta", front_matter},
            {"data/nav.rux", "\"items\" >~< [\n" + repeat("| \"name\" >~< \"x\" |,\n", items) + "]\n"},
        });
    };
    std::size_t const input = 20 * million;  // the data file's bytes
    expect_built(project_with(million / 4)->build());
    std::size_t const quarter_peak = peak_run_bytes();

    auto project = project_with(million);
    expect_built(project->build());
    EXPECT_EQ(project->read_output("index.html"), std::string(million, 'x'));
    EXPECT_LT(peak_run_bytes(), 5 * quarter_peak) << "memory grows faster than the data file";
    EXPECT_LT(peak_run_bytes(), 32 * sanitizer_factor * input);
}

TEST(Bounds, MillionNestedMarkupSpans)
{
    std::size_t const pairs = million / 2;
    Project project{{
        {"config.rux", config},
        {"layouts/page.layout", "{ page.content }"},
        {"index.epelta", front_matter + "(^-^)\n" + repeat("_*", pairs) + "x" + repeat("*_", pairs) + "\n"},
    }};
    expect_built(project.build());
    EXPECT_EQ(project.read_output("index.html"),
              "<p>" + repeat("<strong><i>", pairs) + "x" + repeat("</i></strong>", pairs) + "</p>");
}

TEST(Bounds, MillionNestedLayoutBlocks)
{
    std::string const opens = repeat("{{ if page }}", million);
    struct Case {
        char const* name;
        std::string layout;
        std::string err;
    };
    Case const cases[] = {
        {"closed", opens + "{ page.url }" + repeat("{{ endif }}", million), ""},
        // The innermost open block is reported: the keyword of the last "{{ if page }}".
        {"never closed", opens,
         "Templating error: Failed to parse the template (line 1, column " + std::to_string(13 * (million - 1) + 3)
             + "). Reason: Expected block-closing tag, but reached the end of input.\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Project project{{{"config.rux", config}, {"layouts/page.layout", c.layout}, {"index.epelta", front_matter}}};
        if (c.err.empty()) {
            expect_built(project.build());
            EXPECT_EQ(project.read_output("index.html"), "/");
        } else {
            expect_failure(project.build(), c.err);
        }
    }
}

TEST(Bounds, SelfCallingLayout)
{
    // The page's context is only a few levels deep, so a layout calling itself with part of it
    // runs out of path long before any depth bound: one templating message, nested once.
    Project project{{{"config.rux", config},
                     {"layouts/page.layout", "<{{ call page with page }}>"},
                     {"index.epelta", front_matter}}};
    expect_failure(
        project.build(),
        "Templating error: Call to sub-template \"page\" on line 1, column 1 failed. Reason: Encountered rendering "
        "error on line 1, column 19. Reason: Failed to find value 'page' from path 'page'. Available values at this "
        "level are 'content', 'data', 'url'\n");
}

TEST(Bounds, HundredMegabytePage)
{
    // Lines of 100 bytes, each its own paragraph.
    std::string const line = std::string(98, 'w') + ".\n";
    auto build_page = [&](std::size_t bytes) {
        std::size_t const lines = bytes / line.size();
        Project project{{{"config.rux", config}, {"layouts/page.layout", "{ page.content }"}}};
        e2e::write_file(project.root + "/index.epelta", front_matter + "(^-^)\n" + repeat(line, lines));
        expect_built(project.build());
        std::string const html = project.read_output("index.html");
        EXPECT_EQ(html.size(), lines * (line.size() - 1 + 7));
        std::string const start = "<p>" + line.substr(0, 99) + "</p><p>" + line.substr(0, 97);
        EXPECT_EQ(html.substr(0, start.size()), start);
    };
    std::size_t const input = 100 * million;
    build_page(input / 4);
    std::size_t const quarter_peak = peak_run_bytes();
    build_page(input);
    // The file, its HTML, the page's copy of it and the rendered output: a few times the input.
    EXPECT_LT(peak_run_bytes(), 5 * quarter_peak) << "memory grows faster than the page";
    EXPECT_LT(peak_run_bytes(), 5 * sanitizer_factor * input);
}

}  // namespace
