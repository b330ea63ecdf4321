// The command line end to end: words in, exactly one result out, on the right stream.
#include <gtest/gtest.h>

#include "runner.h"

namespace {

// Compared as a whole, so any change to the wording, spacing or order of the help text must be
// made here too.
constexpr char const* usage = "-c --clean clean DATA  cleans a Verdel project\n"
                              "-b --build build DATA  builds a Verdel project\n"
                              "-v --version version   displays version information\n"
                              "-t --test test DATA    tests whether a Verdel project can be built\n"
                              "-h --help help         displays usage information\n";

// Expected when the words hold no command at all: an empty list, or nothing but single dashes. A
// double dash is different, as it counts as a long flag with an empty name.
constexpr char const* no_command = "Unrecognized argument(s).\nUse the \"--help\" flag.\n";

TEST(CommandLine, EveryWordListGivesExactlyOneResult)
{
    struct Case {
        char const* name;
        // The words after the program's name, so an empty list is a bare call.
        std::vector<std::string> words;
        // Exactly one of the two is filled in each case: out goes with status 0, err with status
        // 1.
        std::string out, err;
        int status;
    };
    // Version wins over help whatever their order, and repeating it prints it once. Errors quote
    // an argument as it was typed, "build" for the word but "b" for the letter. A command word or
    // anything with a leading dash is not taken as a path. In the last case the byte FF comes back
    // as EF BF BD, the UTF-8 form of the replacement character.
    Case const cases[] = {
        {"no arguments", {}, "", no_command, 1},
        {"version word", {"version"}, "Verdel v.0.2.0\n", "", 0},
        {"version long flag", {"--version"}, "Verdel v.0.2.0\n", "", 0},
        {"version letter", {"-v"}, "Verdel v.0.2.0\n", "", 0},
        {"version twice", {"version", "version"}, "Verdel v.0.2.0\n", "", 0},
        {"help", {"help"}, usage, "", 0},
        {"help letter", {"-h"}, usage, "", 0},
        {"version before help", {"help", "--version"}, "Verdel v.0.2.0\n", "", 0},
        {"letter cluster", {"-vh"}, "Verdel v.0.2.0\n", "", 0},
        {"extra word", {"version", "extra"}, "", "Ottle error: Unrecognized argument: \"extra\"\n", 1},
        {"build without path", {"build"}, "", "Ottle error: Unexpected end of token stream.\n", 1},
        {"command name as path", {"build", "test"}, "", "Ottle error: Expected data for argument \"build\"!\n", 1},
        {"letter flag as path", {"-b", "-c"}, "", "Ottle error: Expected data for argument \"b\"!\n", 1},
        {"data letter inside cluster", {"-bt"}, "", "Ottle error: Expected data for argument \"b\"!\n", 1},
        {"lone dash", {"-"}, "", no_command, 1},
        {"only dashes", {"-", "-"}, "", no_command, 1},
        {"unknown letter", {"-x"}, "", "Ottle error: Could not find argument for letter \"x\"!\n", 1},
        {"unknown long flag", {"--x"}, "", "Ottle error: Unrecognized argument: \"x\"\n", 1},
        {"double dash", {"--"}, "", "Ottle error: Unrecognized argument: \"\"\n", 1},
        {"path starting with a dash",
         {"build", "-site"},
         "",
         "Ottle error: Expected data for argument \"build\"!\n",
         1},
        {"missing project", {"build", "no-such-dir"}, "", "I/O error: No such file or directory (os error 2)\n", 1},
        {"missing project for clean",
         {"clean", "no-such-dir"},
         "",
         "I/O error: No such file or directory (os error 2)\n",
         1},
        {"clean runs before build",
         {"build", "a", "clean", "b"},
         "",
         "I/O error: No such file or directory (os error 2)\n",
         1},
        {"invalid UTF-8 argument",
         {"build", "bad\xff"},
         "",
         "The argument \"bad\xEF\xBF\xBD\" is not valid UTF-8.\n",
         1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a new empty directory, so relative paths such as "no-such-dir" or "a"
        // are sure to be missing.
        e2e::TempDir dir;
        auto outcome = e2e::run_verdel(c.words, e2e::in_directory(dir.path()));
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, c.status);
    }
}

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process silently.
// Status 1 with a message shows that the program gets the write error instead and reports it on
// the stream still open.
TEST(CommandLine, ClosedStandardOutputFailsWithoutCrashing)
{
    auto outcome = e2e::run_verdel({"version"}, e2e::RunOptions{"", false, true});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Could not write to standard output: Broken pipe (os error 32)\n");
}

}  // namespace
