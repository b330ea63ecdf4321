// Runs the built programs and builds fixture projects for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

struct RunOptions {
    std::string directory;  // working directory of the run; the current one when empty
    bool as_nobody = false;  // drop to an unprivileged user (needs root)
    bool close_stdout = false;  // start with standard output closed for reading (a broken pipe)
};

inline RunOptions in_directory(std::string directory) { return RunOptions{std::move(directory), false, false}; }

// Starts program with the given words (the program name is added), its standard output and error
// on pipes out_fd and err_fd; the child's process id.
pid_t spawn_program(std::string const& program, std::vector<std::string> const& words, RunOptions const& options,
                    int& out_fd, int& err_fd);

// Reads both pipes into outcome until both close or deadline passes, then closes them.
void drain(int out_fd, int err_fd, Outcome& outcome,
           std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Runs program with the given words (the program name is added).
Outcome run_program(std::string const& program, std::vector<std::string> const& words, RunOptions const& options = {});

// Runs verdel with the given words.
inline Outcome run_verdel(std::vector<std::string> const& words, RunOptions const& options = {})
{
    return run_program(VERDEL_BINARY, words, options);
}

// A fresh temporary directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::string const& path() const { return m_path; }
    std::string operator/(std::string_view relative) const { return m_path + "/" + std::string{relative}; }

private:
    std::string m_path;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes each (relative path, contents) below root, creating directories as needed.
void write_files(std::string const& root, Files const& files);
void write_file(std::string const& path, std::string_view contents);
std::string read_file(std::string const& path);

// Every regular file below root by relative path, and every link as "-> target".
std::map<std::string, std::string> snapshot(std::string const& root);

bool running_as_root();

// A project directory "site" inside a fresh temporary directory; runs start in the temporary
// directory so paths in messages stay short.
struct Project {
    TempDir dir;
    std::string root = dir / "site";

    explicit Project(Files const& files) { write_files(root, files); }
    std::string path(std::string_view relative) const { return root + "/" + std::string{relative}; }
    Outcome run(std::vector<std::string> const& words, bool as_nobody = false) const
    {
        return run_verdel(words, RunOptions{dir.path(), as_nobody, false});
    }
    Outcome build() const { return run({"build", "site"}); }
    // The whole project, or the output directory dist, as snapshot gives it.
    std::map<std::string, std::string> tree() const { return snapshot(root); }
    std::map<std::string, std::string> output(std::string_view dist = "public") const { return snapshot(path(dist)); }
    std::string read_output(std::string_view relative) const
    {
        return read_file(path("public/" + std::string{relative}));
    }
};

// Moves the calling process into a mount namespace of its own with private mounts, so mounts
// made by a test (and seen by the runs it starts) stay invisible outside. Empty on success,
// else the reason.
std::string private_mount_namespace();

}  // namespace e2e
