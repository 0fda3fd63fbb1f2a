#pragma once
// Readable names for parameterised test cases, so that ctest -R can name each one: letters and
// digits stay, every other byte becomes _ and its two hex digits.
#include <string>
#include <string_view>

namespace vrtf::test {

inline std::string ParamName(std::string_view aText) {
  if (aText.empty()) return "Empty";
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : aText) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += static_cast<char>(c);
    } else {
      name += '_';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return name;
}

}  // namespace vrtf::test
