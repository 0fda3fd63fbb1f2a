#pragma once
// The library's version data as a string table: identifiers from 10000 up, each "key=value".
#include <string>
#include <utility>
#include <vector>

namespace vrtf {

const std::vector<std::pair<int, std::string>>& VersionStringTable();

}  // namespace vrtf
