/*
 * Keeps attributes in a vector searched linearly by name with SameText, so the first match wins
 * and duplicates added by Append stay in their order.
 */
#include "receipt/CustomAttributes.h"

#include "base/Text.h"

namespace vrtf {

const kCustomAttributes::Entry* kCustomAttributes::Find(std::string_view aName) const {
  for (const Entry& e : fEntries)
    if (SameText(e.Name, aName)) return &e;
  return nullptr;
}

std::string kCustomAttributes::Get(std::string_view aName) const {
  const Entry* found = Find(aName);
  return found ? found->Value : "";
}

bool kCustomAttributes::Exists(std::string_view aName) const { return Find(aName) != nullptr; }

void kCustomAttributes::Set(std::string_view aName, std::string aValue) {
  if (aValue.empty()) {
    std::erase_if(fEntries, [&](const Entry& e) { return SameText(e.Name, aName); });
    return;
  }
  // Find gives a const pointer, so its distance from the start serves as the index to write the
  // new value.
  if (const Entry* found = Find(aName))
    fEntries[found - fEntries.data()].Value = std::move(aValue);
  else
    fEntries.push_back({std::string(aName), std::move(aValue)});
}

void kCustomAttributes::Append(std::string aName, std::string aValue) {
  fEntries.push_back({std::move(aName), std::move(aValue)});
}

}  // namespace vrtf
