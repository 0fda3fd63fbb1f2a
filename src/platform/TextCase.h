#pragma once
// Locale-aware letter casing of UTF-8 text (Unicode rules, not only ASCII).
#include <string>
#include <string_view>

namespace vrtf::platform {

std::string LowerCase(std::string_view utf8);
std::string UpperCase(std::string_view utf8);

}  // namespace vrtf::platform
