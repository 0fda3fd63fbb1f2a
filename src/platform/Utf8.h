#pragma once
// What counts as well-formed UTF-8, in one place: the text helpers, the code page conversion and
// the issue model read UTF-8 through this decoder. It calls nothing, so it sits in the lowest
// layer, where the code page conversion of every platform can use it too.
#include <cstddef>
#include <string_view>

namespace vrtf::platform {

// Decodes the UTF-8 sequence at aText[aAt] into aCodePoint and returns its length in bytes; 0
// when it is ill-formed: a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate, or a code point past U+10FFFF. A caller that skips an ill-formed sequence skips one
// byte, so the characters after it are kept.
inline size_t DecodeUtf8(std::string_view aText, size_t aAt, char32_t& aCodePoint) {
  const auto lead = static_cast<unsigned char>(aText[aAt]);
  size_t length;
  char32_t smallest;
  if (lead < 0x80) {
    aCodePoint = lead;
    return 1;
  }
  if ((lead >> 5) == 6) { length = 2; aCodePoint = lead & 0x1F; smallest = 0x80; }
  else if ((lead >> 4) == 14) { length = 3; aCodePoint = lead & 0x0F; smallest = 0x800; }
  else if ((lead >> 3) == 30) { length = 4; aCodePoint = lead & 0x07; smallest = 0x10000; }
  else return 0;
  if (aAt + length > aText.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(aText[aAt + k]);
    if ((next & 0xC0) != 0x80) return 0;
    aCodePoint = (aCodePoint << 6) | (next & 0x3F);
  }
  if (aCodePoint < smallest || aCodePoint > 0x10FFFF || (aCodePoint >= 0xD800 && aCodePoint <= 0xDFFF)) return 0;
  return length;
}

// The length of the well-formed sequence at aText[aAt], 0 when it is ill-formed.
inline size_t Utf8SequenceLength(std::string_view aText, size_t aAt) {
  char32_t codePoint;
  return DecodeUtf8(aText, aAt, codePoint);
}

}  // namespace vrtf::platform
