/*
 * Parses "key:value" lines into a map keyed by the lower-cased key, then builds messages from it.
 * Message tries the language variant, the default language's variant and the plain key through
 * Find, which also lower-cases, and then fills each "%s" from the arguments.
 */
#include "base/MessageTable.h"

#include "base/Text.h"

namespace vrtf {

void tVR_MessageTable::Load(std::string_view aText) {
  while (!aText.empty()) {
    size_t end = aText.find('\n');
    std::string_view line = aText.substr(0, end);
    aText = end == std::string_view::npos ? std::string_view() : aText.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t colon = line.find(':');
    // A line with no colon, or with nothing before it, gives no entry.
    if (colon == std::string_view::npos || colon == 0) continue;
    // emplace leaves an existing key alone, so a later line with the same key is ignored. The
    // value keeps any blank after the colon.
    fMessages.emplace(LowerCase(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }
}

const std::string* tVR_MessageTable::Find(const std::string& aKey) const {
  auto found = fMessages.find(LowerCase(aKey));
  return found == fMessages.end() ? nullptr : &found->second;
}

std::string tVR_MessageTable::Message(const std::string& aKey, const std::string& aLanguage,
                                      const std::string& aDefaultLanguage,
                                      const std::vector<std::string>& aArguments) const {
  const std::string* text = nullptr;
  for (const std::string& language : {aLanguage, aDefaultLanguage})
    if (!text && !language.empty()) text = Find(language + "." + aKey);
  if (!text) text = Find(aKey);
  const std::string& format = text ? *text : aKey;

  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // Example: "Total %s of %s%%" with {"3", "5"} gives "Total 3 of 5%". A "%s" with no argument
    // left is copied as it stands, extra arguments are ignored, and inserted arguments are not
    // scanned again.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < aArguments.size()) {
      out += aArguments[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace vrtf
