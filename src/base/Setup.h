#pragma once
// The application's named settings: a list of names with a value of any kind. Names match in any
// letter case.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vrtf {

// An empty value (std::monostate), a Boolean, an integer, a number or a text.
using tVR_SetupValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct tVR_SetupEntry {
  std::string Name;
  tVR_SetupValue Value;
};

class tVR_Setup {
 public:
  // Adds the name with an empty value unless it is there already.
  void Define(const std::string& aName);
  // The value of the name, or an empty value.
  tVR_SetupValue GetValue(const std::string& aName) const;
  // Replaces the value of the name, or appends the name with the value.
  void SetValue(const std::string& aName, tVR_SetupValue aValue);
  const std::vector<tVR_SetupEntry>& Entries() const { return fEntries; }

 private:
  tVR_SetupEntry* Find(const std::string& aName);
  std::vector<tVR_SetupEntry> fEntries;
};

}  // namespace vrtf
