#pragma once
// Locale-aware (Unicode) letter casing of single code points.
namespace vrtf::platform {

// The code point itself when it has no other case, or when the Unicode locale is unavailable.
char32_t LowerCodePoint(char32_t aCodePoint);
char32_t UpperCodePoint(char32_t aCodePoint);

}  // namespace vrtf::platform
