#include "platform/TextCase.h"

#include <windows.h>

namespace vrtf::platform {
namespace {

// LCMapStringEx with the invariant locale: the same casing whatever the user's locale.
char32_t MapCase(char32_t aCodePoint, DWORD aFlags) {
  wchar_t in[2];
  int length = 1;
  if (aCodePoint >= 0x10000) {
    if (aCodePoint > 0x10FFFF) return aCodePoint;
    const char32_t v = aCodePoint - 0x10000;
    in[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    length = 2;
  } else {
    if (aCodePoint >= 0xD800 && aCodePoint <= 0xDFFF) return aCodePoint;
    in[0] = static_cast<wchar_t>(aCodePoint);
  }
  wchar_t out[4];
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, aFlags, in, length, out, 4, nullptr, nullptr, 0);
  if (n == 1) return static_cast<char32_t>(out[0]);
  if (n == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF)
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (static_cast<char32_t>(out[1]) - 0xDC00);
  return aCodePoint;  // a mapping to several code points keeps the original, as towlower does
}

}  // namespace

char32_t LowerCodePoint(char32_t aCodePoint) { return MapCase(aCodePoint, LCMAP_LOWERCASE); }

char32_t UpperCodePoint(char32_t aCodePoint) { return MapCase(aCodePoint, LCMAP_UPPERCASE); }

}  // namespace vrtf::platform
