// A scratch directory made and entered for each test, so paths stay short and relative; it is
// removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Base class for tests that work on real files. The current directory belongs to the whole
// process, so two such tests cannot run at once in one process.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() / ("verdel-site-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        std::filesystem::current_path(m_root);
    }
    void TearDown() override
    {
        // Leaves the directory before deleting it, so the process is not left standing in a
        // directory that is gone.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }
    static void write(std::string const& path, std::string const& text)
    {
        std::filesystem::path file{path};
        // A bare file name has an empty parent path, and then there is no directory to make.
        if (file.has_parent_path())
            std::filesystem::create_directories(file.parent_path());
        std::ofstream{path, std::ios::binary} << text;
    }
    // A file that cannot be opened reads as an empty string, just like an empty file.
    static std::string read(std::string const& path)
    {
        std::ifstream stream{path, std::ios::binary};
        return {std::istreambuf_iterator<char>{stream}, {}};
    }

private:
    std::filesystem::path m_previous, m_root;
};
