// The tour of mistakes: dev/tests/tour/blog is a six-post blog that builds, and each
// dev/tests/tour/NN-name holds the files that break it in one way and, in `expected`, check's
// exact output. Every mistake must be located (file as opened from the current directory, line,
// column), carry a hint, reach the editor's problem matcher with its line, show on serve's error
// page, fail `verdel test`, and appear in the guide as it is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "dev/serve_site.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;

fs::path const tour = VERDEL_TOUR_DIR;

std::vector<fs::path> mistakes()
{
    std::vector<fs::path> found;
    for (auto const& entry : fs::directory_iterator(tour))
        if (entry.is_directory() && entry.path().filename() != "blog")
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// The blog with one mistake's files over it, as `blog` in a fresh directory.
struct Broken {
    e2e::TempDir dir;
    std::string expected;
    explicit Broken(fs::path const& mistake)
    {
        fs::path const root = fs::path(dir.path()) / "blog";
        fs::copy(tour / "blog", root, fs::copy_options::recursive);
        fs::copy(mistake, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(root / "expected");
        expected = e2e::read_file((mistake / "expected").string());
    }
    e2e::Outcome check(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> words{"check", "blog"};
        words.insert(words.end(), extra.begin(), extra.end());
        return e2e::run_program(VERDEL_DEV_BINARY, words, e2e::in_directory(dir.path()));
    }
};

// The diagnostics of a text report, each with its source, hint and note lines, in byte order;
// the order of pages and of a collection's elements is the directory's, which differs between
// file systems, so an element's index is left out too.
std::vector<std::string> blocks(std::string const& report)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        std::string line = report.substr(start, end - start + 1);
        bool const continues =
            line.starts_with(" ") || line.starts_with("hint: ") || line.find(": note: ") != std::string::npos;
        if (continues && !found.empty())
            found.back() += line;
        else
            found.push_back(line);
        start = end + 1;
    }
    for (std::string& block : found)
        block = std::regex_replace(block, std::regex("index \\d+"), "index N");
    std::sort(found.begin(), found.end());
    return found;
}

std::size_t errors_in(std::string const& report)
{
    std::size_t count = 0;
    for (std::string const& block : blocks(report))
        count += block.find(": error: ") != std::string::npos;
    return count;
}

// The regular expression of the VS Code problem matcher, as the extension declares it.
std::regex problem_matcher()
{
    std::string json = e2e::read_file(VERDEL_SOURCE_DIR "/editors/vscode/package.json");
    std::smatch found;
    EXPECT_TRUE(std::regex_search(json, found, std::regex("\"regexp\": \"((?:[^\"\\\\]|\\\\.)*)\"")));
    return std::regex(std::regex_replace(found[1].str(), std::regex("\\\\\\\\"), "\\"));
}

TEST(Tour, EveryMistakeIsLocatedWithAHint)
{
    std::vector<fs::path> const all = mistakes();
    ASSERT_EQ(all.size(), 18u);
    for (fs::path const& mistake : all) {
        SCOPED_TRACE(mistake.filename().string());
        Broken broken(mistake);
        e2e::Outcome checked = broken.check();
        EXPECT_EQ(blocks(checked.out), blocks(broken.expected));
        EXPECT_EQ(checked.status, 1);
        for (std::string const& block : blocks(checked.out))
            if (block.find(": error: ") != std::string::npos) {
                EXPECT_NE(block.find("\nhint: "), std::string::npos) << block;
            }
        e2e::Outcome built = e2e::run_program(VERDEL_BINARY, {"test", "blog"}, e2e::in_directory(broken.dir.path()));
        EXPECT_EQ(built.status, 1);
        // The build's one message is among check's, but for the recursion's short form.
        if (mistake.filename() != "15-self-call") {
            EXPECT_NE(checked.out.find("error: " + built.err), std::string::npos) << built.err;
        }
    }
}

// One problem per error, each with its line, from the text report and from the one-line form
// (where the hint is part of the message).
TEST(Tour, TheProblemMatcherFindsEveryErrorOnItsLine)
{
    std::regex const matcher = problem_matcher();
    for (fs::path const& mistake : mistakes()) {
        SCOPED_TRACE(mistake.filename().string());
        Broken broken(mistake);
        for (std::string format : {"text", "line"}) {
            std::string out = broken.check({"--format", format}).out;
            std::size_t problems = 0;
            std::size_t start = 0;
            // The matcher sees one line at a time.
            for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string const line = out.substr(start, end - start);
                std::smatch found;
                if (!std::regex_search(line, found, matcher))
                    continue;
                ++problems;
                EXPECT_TRUE(found[2].matched) << line;
                EXPECT_TRUE(found[1].str().starts_with("blog/")) << line;
                if (format == "line") {
                    EXPECT_NE(found[5].str().find(" [hint: "), std::string::npos) << line;
                }
            }
            EXPECT_EQ(problems, errors_in(broken.expected)) << out;
        }
    }
}

// serve's error page shows the diagnostic check gives for the same project.
TEST(Tour, ServeShowsWhatCheckShows)
{
    for (fs::path const& mistake : mistakes()) {
        SCOPED_TRACE(mistake.filename().string());
        Broken broken(mistake);
        std::string const project = broken.dir / "blog";
        verdel::dev::SiteSnapshot site = verdel::dev::render_snapshot(project);
        ASSERT_TRUE(site.error.has_value());
        e2e::Outcome checked = e2e::run_program(VERDEL_DEV_BINARY, {"check", project});
        std::vector<std::string> const reported = blocks(checked.out);
        EXPECT_NE(std::find(reported.begin(), reported.end(), blocks(*site.error).front()), reported.end())
            << *site.error << checked.out;
    }
}

TEST(Tour, TheGuideShowsEveryMistake)
{
    std::string const guide = e2e::read_file(VERDEL_SOURCE_DIR "/docs/guide.md");
    for (fs::path const& mistake : mistakes()) {
        SCOPED_TRACE(mistake.filename().string());
        Broken broken(mistake);
        EXPECT_NE(guide.find("```text\n" + broken.expected + "```\n"), std::string::npos) << broken.expected;
    }
}

// JSON Lines that jq reads whole, ending in the summary object, for a clean and a broken blog.
TEST(Tour, JqReadsTheJsonReport)
{
    if (e2e::run_program("/bin/sh", {"-c", "command -v jq"}).status != 0)
        GTEST_SKIP() << "jq is not installed (Debian package jq)";
    Broken broken(tour / "12-no-user-config");
    e2e::TempDir clean;
    fs::copy(tour / "blog", fs::path(clean.path()) / "blog", fs::copy_options::recursive);
    struct Case {
        std::string directory;
        std::string summary;
    };
    for (Case const& c : {Case{clean.path(), "{\"files\":13,\"errors\":0,\"warnings\":0}\n"},
                          Case{broken.dir.path(), "{\"files\":13,\"errors\":2,\"warnings\":0}\n"}}) {
        std::string const check = std::string{"'"} + VERDEL_DEV_BINARY + "' check blog --format json";
        e2e::Outcome last = e2e::run_program("/bin/sh", {"-c", check + " | jq -c -s 'last | .summary'"},
                                             e2e::in_directory(c.directory));
        EXPECT_EQ(last.out, c.summary);
        e2e::Outcome lines =
            e2e::run_program("/bin/sh", {"-c", check + " | jq -r 'select(.severity) | \"\\(.file):\\(.line)\"'"},
                             e2e::in_directory(c.directory));
        EXPECT_EQ(lines.status, 0);
        EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), c.directory == clean.path() ? 0 : 2);
    }
}

}  // namespace

namespace {

// verdel at a terminal adds the place and the check after its one message; through a pipe the
// message stands alone, byte for byte.
TEST(Tour, BuildAtATerminalAddsThePlace)
{
    struct Case {
        std::string mistake, message, place;
    };
    Case const cases[] = {
        {"05-unclosed-quote", "Pelta error: Unexepected character at position \"19\"!", "blog/posts/moss.epelta:1:13"},
        // At the "_" that opened the span, not past the end of its line.
        {"09-underscore", "Pelta error: Expected an inline element.", "blog/posts/night-walk.epelta:8:37"},
        {"03-missing-copy-source", "The following path could not be processed: \"blog/favicon.ico\"!",
         "blog/config.rux:5:19"},
    };
    // Standard error on a pseudo-terminal; what it shows is read back from the other side.
    std::string const script = "import os, pty, subprocess, sys\n"
                               "main, side = pty.openpty()\n"
                               "run = subprocess.run(sys.argv[1:], stderr=side, stdout=subprocess.DEVNULL)\n"
                               "os.close(side)\n"
                               "shown = b''\n"
                               "while True:\n"
                               "    try:\n"
                               "        part = os.read(main, 4096)\n"
                               "    except OSError:\n"
                               "        break\n"
                               "    if not part:\n"
                               "        break\n"
                               "    shown += part\n"
                               "sys.stdout.write(shown.decode())\n"
                               "sys.exit(run.returncode)\n";
    for (Case const& c : cases) {
        for (std::string command : {"build", "test"}) {
            SCOPED_TRACE(c.mistake + " " + command);
            // A fresh copy for each run: a build copies what the next would find in place.
            Broken broken(tour / c.mistake);
            e2e::Outcome shown =
                e2e::run_program("/usr/bin/env", {"python3", "-c", script, VERDEL_BINARY, command, "blog"},
                                 e2e::in_directory(broken.dir.path()));
            EXPECT_EQ(shown.out, c.message + "\r\n  at " + c.place + "; verdel-dev check blog lists every error\r\n");
            EXPECT_EQ(shown.status, 1);
            Broken again(tour / c.mistake);
            e2e::Outcome piped =
                e2e::run_program(VERDEL_BINARY, {command, "blog"}, e2e::in_directory(again.dir.path()));
            EXPECT_EQ(piped.err, c.message + "\n");
        }
    }
}

}  // namespace
