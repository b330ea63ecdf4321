// verdel-dev's command line: every command keeps the same habits, whatever its options.
#include <gtest/gtest.h>

#include "runner.h"

namespace {

using e2e::Outcome;

// Compared byte for byte, column padding included. The same text is expected on standard output
// for a plain help request and on standard error when no command or an unknown one is given.
std::string const program_usage =
    "Usage: verdel-dev COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  check DIR [--format text|json|line] [--fix]       reports every error of a project, located\n"
    "  serve DIR [--port N] [--host ADDR] [--no-drafts]  previews a project, rebuilding as it changes\n"
    "  new DIR                                           writes a small working site into DIR\n"
    "  help [COMMAND]                                    shows this text, or the usage of COMMAND\n";

struct Usage {
    std::string command, line;
};
// The order matters: BadUsageGivesTheUsageAndStatusTwo takes the check line as usages[0] and the
// serve line as usages[1], so a new entry belongs at the end.
std::vector<Usage> const usages = {
    {"check", "Usage: verdel-dev check DIR [--format text|json|line] [--fix]\n"},
    {"serve", "Usage: verdel-dev serve DIR [--port N] [--host ADDR] [--no-drafts]\n"},
    {"new", "Usage: verdel-dev new DIR\n"},
};

TEST(DevCommandLine, HelpAnywhereAfterACommandPrintsItsUsage)
{
    for (Usage const& u : usages) {
        // The last form puts an unknown option before --help, so asking for help has to win over
        // the error that "--bogus" would otherwise cause.
        for (std::vector<std::string> const& words : {std::vector<std::string>{u.command, "--help"},
                                                      {u.command, "some/dir", "-h"},
                                                      {"help", u.command},
                                                      {u.command, "--bogus", "--help"}}) {
            SCOPED_TRACE(testing::PrintToString(words));
            Outcome outcome = e2e::run_program(VERDEL_DEV_BINARY, words);
            EXPECT_EQ(outcome.out, u.line);
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(outcome.status, 0);
        }
    }
    for (std::vector<std::string> const& words : {std::vector<std::string>{"help"}, {"--help"}, {"-h"}}) {
        Outcome outcome = e2e::run_program(VERDEL_DEV_BINARY, words);
        EXPECT_EQ(outcome.out, program_usage);
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST(DevCommandLine, BadUsageGivesTheUsageAndStatusTwo)
{
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    std::string const help_usage = "Usage: verdel-dev help [COMMAND]\n";
    // Each err is the complete error output: one line naming the fault, then the usage of the
    // command concerned. With no words at all there is no fault line, just the program's usage.
    // "--host" as the last word and "--host=" are separate cases because a missing value and an
    // empty one get different messages.
    Case const cases[] = {
        {{}, program_usage},
        {{"publish"}, "verdel-dev: unknown command \"publish\"\n" + program_usage},
        {{"help", "publish"}, "verdel-dev help: unknown command \"publish\"\n" + help_usage},
        {{"help", "check", "serve"}, "verdel-dev help: one command only\n" + help_usage},
        {{"new", "--force", "x"}, "verdel-dev new: unknown option \"--force\"\nUsage: verdel-dev new DIR\n"},
        {{"serve", "x", "--host"}, "verdel-dev serve: --host needs a value\n" + usages[1].line},
        {{"serve", "x", "--host="}, "verdel-dev serve: --host needs an address\n" + usages[1].line},
        {{"check", "--format=yaml", "x"},
         "verdel-dev check: --format is text, json or line, not \"yaml\"\n" + usages[0].line},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        Outcome outcome = e2e::run_program(VERDEL_DEV_BINARY, c.words);
        // Usage printed because of a mistake must stay out of standard output, unlike usage that
        // was asked for.
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, 2);
    }
}

}  // namespace
