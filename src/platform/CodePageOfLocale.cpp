/*
 * Maps a POSIX locale name to a Windows ANSI code page by its language part, with special cases
 * for Serbian in Latin script and for Chinese by region.
 */
#include "platform/CodePage.h"

#include <algorithm>

namespace vrtf::platform {

// The ANSI code page that a system set to this locale ("el_GR.UTF-8", "sr_RS@latin") would use.
int AnsiCodePageOfLocale(std::string_view aLocale) {
  // The language is everything before the first '_', '.' or '@'. "el_GR.UTF-8" gives "el", and a
  // name with none of these is taken whole.
  const std::string_view language = aLocale.substr(0, aLocale.find_first_of("_.@"));
  const bool latin = aLocale.find("@latin") != std::string_view::npos;
  struct Pair { std::string_view language; int codePage; };
  static constexpr Pair kPages[] = {
      {"el", 1253},
      {"ru", 1251}, {"uk", 1251}, {"bg", 1251}, {"be", 1251}, {"mk", 1251}, {"kk", 1251}, {"ky", 1251},
      {"mn", 1251}, {"tt", 1251}, {"tg", 1251}, {"sr", 1251},
      {"cs", 1250}, {"sk", 1250}, {"pl", 1250}, {"hu", 1250}, {"ro", 1250}, {"hr", 1250}, {"sl", 1250},
      {"sq", 1250}, {"bs", 1250},
      {"tr", 1254}, {"az", 1254}, {"uz", 1254},
      {"he", 1255}, {"iw", 1255},
      {"ar", 1256}, {"fa", 1256}, {"ur", 1256},
      {"et", 1257}, {"lv", 1257}, {"lt", 1257},
      {"vi", 1258}, {"th", 874}, {"ja", 932}, {"ko", 949},
  };
  // This must precede the table lookup, where "sr" gives 1251.
  if (language == "sr" && latin) return 1250;
  if (language == "zh") {
    // The region is the two characters after the language's separator. "zh_TW" gives 950, while
    // "zh_CN" or a bare "zh" (empty region) gives 936.
    const std::string_view region = aLocale.substr(std::min(aLocale.size(), language.size() + 1), 2);
    return region == "TW" || region == "HK" || region == "MO" ? 950 : 936;
  }
  for (const Pair& p : kPages)
    if (p.language == language) return p.codePage;
  // This covers "C", "POSIX" and any language missing from the table.
  return 1252;
}

}  // namespace vrtf::platform
