// The data directory: every rux file below data, keyed by its stem, for the data part of every
// page's context.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rux/error.h"
#include "rux/string_map.h"

namespace verdel {

class PassLog;

struct DataFile {
    std::vector<rux::StringMap> items;
};

using DataMap = std::map<std::string, DataFile, std::less<>>;

// Fills the record from a data file's text; fails with the configuration language's error.
[[nodiscard]] rux::Result<DataFile> data_file_from_str(std::string_view text);

// The data files below project/data by stem (absent when nothing exists at data); two files with
// one stem: the later in the walk wins. Failures go to log; the map holds the files that read.
[[nodiscard]] std::optional<DataMap> gather_data(std::string_view project, PassLog& log);

}  // namespace verdel
