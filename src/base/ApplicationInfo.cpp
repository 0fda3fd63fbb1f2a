#include <unordered_map>

#include "base/Application.h"
#include "base/Text.h"
#include "base/VersionResource.h"

namespace vrtf {
namespace {

constexpr int kFirstIdentifier = 10000;
// Reading stops once misses exceeds this, so the eleventh missing identifier in a row ends it; a
// present entry resets the count.
constexpr int kMaxMissesInARow = 10;

// Example for "05/03/2024": (0,2) gives day 5, (3,2) gives month 3 and (6,4) gives year 2024; a
// start past the end gives 1.
int DatePart(const std::string& aValue, size_t aStart, size_t aLength) {
  return aStart < aValue.size() ? StrToIntDef(aValue.substr(aStart, aLength), 1) : 1;
}

}  // namespace

void tVR_ApplicationInfo::Load() { LoadFrom(VersionStringTable()); }

void tVR_ApplicationInfo::LoadFrom(const std::vector<std::pair<int, std::string>>& aTable) {
  *this = tVR_ApplicationInfo();
  std::unordered_map<int, const std::string*> byIdentifier;
  // With duplicate identifiers the first pair in the table is kept, since emplace leaves an
  // existing key alone.
  for (const auto& [identifier, text] : aTable) byIdentifier.emplace(identifier, &text);

  int misses = 0;
  for (int identifier = kFirstIdentifier; misses <= kMaxMissesInARow; ++identifier) {
    auto found = byIdentifier.find(identifier);
    if (found == byIdentifier.end() || found->second->empty()) {
      ++misses;
      continue;
    }
    misses = 0;
    const std::string& entry = *found->second;
    size_t equals = entry.find('=');
    // A text without "=" still counts as present, so it resets the miss count but sets nothing.
    if (equals == std::string::npos) continue;
    std::string key = UpperCase(entry.substr(0, equals));
    std::string value = entry.substr(equals + 1);
    tVR_ApplicationHistory* current = History.empty() ? nullptr : &History.back();

    if (key == "$APPDESCRIPTION") {
      Description = value;
    } else if (key == "$COPYRIGHT") {
      Copyright = value;
    } else if (key == "$VERSION") {
      Version = value;
      History.push_back({value, 0, "", {}});
    } else if (key == "$RELEASEDATE" && current) {
      // dd/mm/yyyy; a part that is no number counts as 1. A date that does not exist is skipped
      // rather than failing the library's load.
      TDateTime date;
      if (TryEncodeDate(DatePart(value, 6, 4), DatePart(value, 3, 2), DatePart(value, 0, 2), date)) {
        ReleaseDate = date;
        current->ReleaseDate = date;
      }
    } else if (key == "$AUTHOR" && current) {
      current->Author = value;
    } else if ((key == "$PTEXT" || key == "$TEXT") && current) {
      current->Text.push_back(value);
    }
  }
}

std::string tVR_ApplicationInfo::VersionString() const {
  return "[" + Version + " - " + FormatShortDate(ReleaseDate) + "]";
}

}  // namespace vrtf
