#pragma once
// The application's message table: texts by key, with a variant per language. The library carries
// no table of its own, so it stays empty unless a host-side caller loads one.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vrtf {

class tVR_MessageTable {
 public:
  // One "key:value" per line; the first line of a key wins; lines without ":" are skipped. Keys
  // compare without regard to letter case. A language's variant is keyed "<language>.<key>".
  void Load(std::string_view aText);
  bool Empty() const { return fMessages.empty(); }

  // The text for the language, else for the default language, else the plain key's text, else the
  // key itself; "%s" in it takes the arguments in order ("%%" is a percent sign).
  std::string Message(const std::string& aKey, const std::string& aLanguage, const std::string& aDefaultLanguage,
                      const std::vector<std::string>& aArguments = {}) const;

 private:
  const std::string* Find(const std::string& aKey) const;
  std::map<std::string, std::string> fMessages;  // lower-case key -> text
};

}  // namespace vrtf
