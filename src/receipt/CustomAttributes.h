#pragma once
// The name=value text pairs that sale, tax and payment lines carry. Names compare without regard
// to case (Unicode rules); the receipt reader stores them lower-cased.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrtf {

class kCustomAttributes {
 public:
  struct Entry {
    std::string Name;
    std::string Value;
    bool operator==(const Entry&) const = default;
  };

  // The value of the first entry of that name, empty when there is none.
  std::string Get(std::string_view aName) const;
  bool Exists(std::string_view aName) const;
  // Replaces the value of the first entry of that name or appends a new entry; an empty value
  // removes every entry of that name, so the name no longer exists afterwards.
  void Set(std::string_view aName, std::string aValue);
  // Appends without looking for an entry of the same name (the reader keeps what the XML holds).
  void Append(std::string aName, std::string aValue);

  const std::vector<Entry>& Entries() const { return fEntries; }
  bool operator==(const kCustomAttributes&) const = default;

 private:
  const Entry* Find(std::string_view aName) const;
  std::vector<Entry> fEntries;
};

// The custom attribute operations of sale, tax and payment lines.
class kCustomAttributeHolder {
 public:
  std::string GetCustomAttribute(std::string_view aName) const { return CustomAttributes.Get(aName); }
  bool CustomAttributeExists(std::string_view aName) const { return CustomAttributes.Exists(aName); }
  void SetCustomAttribute(std::string_view aName, std::string aValue) {
    CustomAttributes.Set(aName, std::move(aValue));
  }

  kCustomAttributes CustomAttributes;
};

}  // namespace vrtf
