/*
 * Runs a child program to its end while capturing what it prints, and makes, fills and reads back
 * directory trees for tests. run_program forks, joins the child's stdout and stderr to two pipes
 * and passes the read ends to drain, which empties both before waitpid is called. In the other
 * order a child that filled a pipe would block on its write while the parent waited for it.
 * write_files lays out a tree from pairs, and snapshot returns one as a map that tests can
 * compare.
 */
#include "process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dev_tests {

namespace {

void drain(int out_fd, int err_fd, Outcome& outcome)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed write end may be reported as POLLHUP without POLLIN; the read then returns
            // 0 and retires the descriptor.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                ::close(fds[i].fd);
                // poll skips a negative descriptor, so the other stream goes on alone until it
                // ends too.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

Outcome run_program(std::string const& program, std::vector<std::string> const& words, std::string const& directory)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // A failed chdir or execv ends the child with 127, the shell's status for a command not
        // found.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(127);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        std::vector<std::string> argv_words{program};
        argv_words.insert(argv_words.end(), words.begin(), words.end());
        std::vector<char*> argv;
        // These pointers lead into argv_words, which must not change before execv.
        for (auto& word : argv_words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Outcome outcome;
    drain(out_pipe[0], err_pipe[0], outcome);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is told the shell's way: SIGTERM, number 15, gives 143.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

TempDir::TempDir()
{
    // mkdtemp writes the final name over the X's, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "verdel-dev-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void write_files(std::string const& root, Files const& files)
{
    for (auto const& [relative, contents] : files) {
        std::filesystem::path path = std::filesystem::path(root) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream{path, std::ios::binary} << contents;
    }
}

std::map<std::string, std::string> snapshot(std::string const& root)
{
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            // The slash marks a directory, so an empty one still counts in a comparison.
            files[relative + "/"] = "";
        } else {
            std::ostringstream text;
            text << std::ifstream{entry.path(), std::ios::binary}.rdbuf();
            files[relative] = text.str();
        }
    }
    return files;
}

}  // namespace dev_tests
