/*
 * Keeps the settings in a list searched from the front with SameText. Define and SetValue both
 * search before appending, so each name is held once, in any letter case.
 */
#include "base/Setup.h"

#include "base/Text.h"

namespace vrtf {

tVR_SetupEntry* tVR_Setup::Find(const std::string& aName) {
  for (tVR_SetupEntry& entry : fEntries)
    if (SameText(entry.Name, aName)) return &entry;
  return nullptr;
}

void tVR_Setup::Define(const std::string& aName) {
  if (!Find(aName)) fEntries.push_back({aName, {}});
}

// Repeats Find's search here because Find is not const.
tVR_SetupValue tVR_Setup::GetValue(const std::string& aName) const {
  for (const tVR_SetupEntry& entry : fEntries)
    if (SameText(entry.Name, aName)) return entry.Value;
  return {};
}

void tVR_Setup::SetValue(const std::string& aName, tVR_SetupValue aValue) {
  if (tVR_SetupEntry* entry = Find(aName))
    entry->Value = std::move(aValue);
  else
    fEntries.push_back({aName, std::move(aValue)});
}

}  // namespace vrtf
