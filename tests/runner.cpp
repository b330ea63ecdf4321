/*
 * Runs a program as a child process and captures what it prints, and manages the temporary file
 * trees the tests work on. A run forks with two pipes, reads both until they close, and only then
 * reaps the child, so the two output strings and the exit status end up together in one Outcome.
 * The file helpers write a fixture tree and turn a directory back into a map that can be compared.
 * Setup failures in the parent throw, while failures in the forked child end it with status 127.
 */
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

// Both pipes are served from one loop because a child blocked on a full error pipe would never
// close its output pipe. This closes both descriptors but neither kills nor reaps the child.
void drain(int out_fd, int err_fd, Outcome& outcome, std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    char buffer[65536];
    bool const timed = deadline != std::chrono::steady_clock::time_point::max();
    while (open > 0 && (!timed || std::chrono::steady_clock::now() < deadline)) {
        // With a deadline, poll wakes at least every 50 ms so the loop condition can check the
        // clock; without one it sleeps until something happens.
        int const ready = ::poll(fds, 2, timed ? 50 : -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hangup also leads to a read, because data may still sit in the pipe after the
            // writer has gone; only a read that returns no data closes it.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the finished pipe drops out while the
                // other continues.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
}

pid_t spawn_program(std::string const& program, std::vector<std::string> const& words, RunOptions const& options,
                    int& out_fd, int& err_fd)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // The directory changes before the exec, so a relative program path is resolved from
        // options.directory.
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
            ::_exit(127);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        if (options.close_stdout) {
            // Standard output becomes a pipe nobody reads: every write to it fails.
            int broken[2];
            if (::pipe(broken) != 0)
                ::_exit(127);
            ::close(broken[0]);
            ::dup2(broken[1], STDOUT_FILENO);
            ::close(broken[1]);
        }
        std::vector<std::string> argv_words{program};
        argv_words.insert(argv_words.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& word : argv_words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (options.as_nobody) {
            // setpriv drops to the nobody user for permission tests.
            std::vector<char*> wrapped{const_cast<char*>("setpriv"), const_cast<char*>("--reuid=65534"),
                                       const_cast<char*>("--regid=65534"), const_cast<char*>("--clear-groups")};
            // The terminating null pointer comes along from argv, so wrapped needs none of its
            // own.
            wrapped.insert(wrapped.end(), argv.begin(), argv.end());
            ::execvp("setpriv", wrapped.data());
        } else {
            ::execv(program.c_str(), argv.data());
        }
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_fd = out_pipe[0];
    err_fd = err_pipe[0];
    return child;
}

Outcome run_program(std::string const& program, std::vector<std::string> const& words, RunOptions const& options)
{
    int out_fd = -1, err_fd = -1;
    pid_t child = spawn_program(program, words, options, out_fd, err_fd);
    Outcome outcome;
    // Draining comes before waitpid: a child with more output than a pipe holds could not exit
    // until someone reads it.
    drain(out_fd, err_fd, outcome);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // Death by signal is mapped as shells do it, so signal 9 gives 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "verdel-e2e-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    // Others (the nobody user of permission tests) may enter.
    ::chmod(m_path.c_str(), 0755);
}

TempDir::~TempDir()
{
    // Each directory gets its mode back before the increment descends into it, so even one with
    // mode 000 can be listed. Links are skipped because chmod would change their target.
    std::error_code ignored;
    // Make everything removable again after permission tests.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0755);
    std::filesystem::remove_all(m_path, ignored);
}

void write_file(std::string const& path, std::string_view contents)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + path);
}

void write_files(std::string const& root, Files const& files)
{
    for (auto const& [relative, contents] : files)
        write_file(root + "/" + relative, contents);
}

std::string read_file(std::string const& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::map<std::string, std::string> snapshot(std::string const& root)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    // A missing root gives an empty map, not an error.
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, error)))
        return tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = std::filesystem::relative(it->path(), root).string();
        // Links are tested first because the other two tests follow them. Directories get a
        // trailing slash and empty contents, so an empty directory "a" appears as "a/" and differs
        // from an empty file "a".
        if (it->is_symlink())
            tree[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            tree[relative] = read_file(it->path().string());
        else if (it->is_directory())
            tree[relative + "/"] = "";
    }
    return tree;
}

bool running_as_root() { return ::geteuid() == 0; }

std::string private_mount_namespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string{"cannot make a mount namespace: "} + std::strerror(errno);
    // A new namespace keeps the propagation settings of the mounts it copies, so shared ones would
    // still pass changes outside until made private, recursively from the root.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string{"cannot make mounts private: "} + std::strerror(errno);
    return {};
}

}  // namespace e2e
