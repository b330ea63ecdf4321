// check --fix: the stray characters check reported, rewritten into their character references.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace verdel::dev {

struct FixOutcome {
    std::string file;  // relative to the project
    std::size_t characters = 0;  // how many were rewritten; 0 when the file was left alone
    std::string problem;  // why it was left alone; empty when it was written
};

// For each file (relative to project), the offsets of its stray characters. Each file is written
// whole to a temporary file in its own directory, which then takes its place; a file that no
// longer holds those characters where the scan found them is left as it is.
std::vector<FixOutcome> fix_stray_characters(std::string_view project,
                                             std::map<std::string, std::vector<std::size_t>> const& strays);

}  // namespace verdel::dev
