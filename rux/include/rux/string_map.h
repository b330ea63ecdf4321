// The map from string to string that configuration sections fill: keys sorted byte-wise and
// looked up by view.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace rux {

using StringMap = std::map<std::string, std::string, std::less<>>;

}  // namespace rux
