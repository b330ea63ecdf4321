// Runs a built program and builds fixture projects for the tests of verdel-dev.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dev_tests {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs program with the given words in directory (the current one when empty).
Outcome run_program(std::string const& program, std::vector<std::string> const& words, std::string const& directory = {});

// A fresh temporary directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes each (relative path, contents) below root, creating directories as needed.
void write_files(std::string const& root, Files const& files);

// Every file and directory below root by relative path, with a file's contents.
std::map<std::string, std::string> snapshot(std::string const& root);

}  // namespace dev_tests
