/*
 * Converts text between UTF-8 and UTF-16, counts and cuts UTF-8 by UTF-16 units, maps letter case,
 * compares without regard to case, and parses integers and Booleans. The conversions and counts
 * share AsciiBlocksEnd, which passes over eight ASCII bytes at a time, and the platform's
 * DecodeUtf8, whose zero length marks an ill-formed byte that each routine then steps over as a
 * single byte. Case mapping serves SameText and StrToBool, and the integer parsers all rest on
 * TryStrToInt.
 */
#include "base/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/Currency.h"
#include "base/VrError.h"
#include "platform/TextCase.h"
#include "platform/Utf8.h"

namespace vrtf {
namespace {

// Where the run of whole eight-byte ASCII blocks that starts at s[i] ends: the bulk of every
// request, reply and log line is taken a block at a time.
size_t AsciiBlocksEnd(std::string_view s, size_t i) {
  // The mask keeps each byte's top bit, so any byte of 0x80 or above ends the run at the start of
  // its block; a tail shorter than eight bytes is left to the caller.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t block;
    std::memcpy(&block, s.data() + i, 8);
    if (block & 0x8080808080808080ULL) break;
  }
  return i;
}

using platform::DecodeUtf8;

// Writes the UTF-8 form of cp at out; returns the number of bytes.
size_t EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  // Written into a buffer sized for the worst case: a hot path for every request and reply.
  std::u16string out(utf8.size(), u'\0');
  // The size holds because each byte yields at most one unit: only a code point of 0x10000 or
  // above, which UTF-8 spells in four bytes, yields two.
  char16_t* p = out.data();
  for (size_t i = 0; i < utf8.size();) {
    for (const size_t end = AsciiBlocksEnd(utf8, i); i < end; ++i) *p++ = static_cast<unsigned char>(utf8[i]);
    if (i >= utf8.size()) break;
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      *p++ = c;
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = DecodeUtf8(utf8, i, cp);
    // An ill-formed byte becomes U+FFFD, and decoding resumes at the next byte.
    if (len == 0) { cp = 0xFFFD; len = 1; }
    if (cp >= 0x10000) {
      // Split into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D (0xF600 >> 10 is 0x3D)
      // and 0xDE00 (0xF600 & 0x3FF is 0x200).
      cp -= 0x10000;
      *p++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *p++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *p++ = static_cast<char16_t>(cp);
    }
    i += len;
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

bool TryUtf16ToUtf8(std::u16string_view utf16, std::string& out) {
  // Three bytes per unit is enough: a single unit encodes in at most three bytes, and a surrogate
  // pair, two units, in four.
  out.resize(utf16.size() * 3);
  char* p = out.data();
  for (size_t i = 0; i < utf16.size(); ++i) {
    while (i + 4 <= utf16.size()) {
      uint64_t block;
      std::memcpy(&block, utf16.data() + i, 8);
      // Takes four units at a time; the mask finds any unit of 0x80 or above, which must then be
      // encoded alone.
      if (block & 0xFF80FF80FF80FF80ULL) break;
      for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(utf16[i + k]);
      p += 4;
      i += 4;
    }
    if (i >= utf16.size()) break;
    char32_t cp = utf16[i];
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs a low one right after it. A lone surrogate of either kind makes the
      // call return false with out partly written.
      if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    p += EncodeUtf8(cp, p);
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return true;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  if (!TryUtf16ToUtf8(utf16, out)) throw VrError("Invalid UTF-16 text: unpaired surrogate");
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const size_t asciiEnd = AsciiBlocksEnd(utf8, i);  // one unit per ASCII byte
    units += asciiEnd - i;
    i = asciiEnd;
    if (i >= utf8.size()) break;
    char32_t cp;
    size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) len = 1;
    // An ill-formed byte counts as one unit, matching the single U+FFFD that Utf8ToUtf16 writes
    // for it; a four-byte sequence counts two, as a surrogate pair.
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

std::string_view Utf16Prefix(std::string_view utf8, size_t maxUnits) {
  if (utf8.size() <= maxUnits) return utf8;  // a byte never takes less than one unit
  size_t units = 0, i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) len = 1;
    size_t width = len == 4 ? 2 : 1;
    // Stops before a character that does not fit, so a sequence is never cut: "aé😀" with 3 units
    // keeps "aé", as the emoji would make 4.
    if (units + width > maxUnits) break;
    units += width;
    i += len;
  }
  return utf8.substr(0, i);
}

namespace {

std::string MapCase(std::string_view text, bool lower) {
  std::string out(text);
  // Plain ASCII, the common case for names and codes, needs no locale.
  bool ascii = true;
  for (char& c : out) {
    // At the first non-ASCII byte the loop stops with out partly mapped; the pass below rewrites
    // out from text, start to end, so that part is replaced.
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (lower ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z')) c = static_cast<char>(lower ? c + 32 : c - 32);
  }
  if (ascii) return out;
  out.resize(text.size() * 2);  // a case mapping never more than doubles a sequence's length
  char* p = out.data();
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {  // not UTF-8: keep the byte as it is
      *p++ = text[i++];
      continue;
    }
    p += EncodeUtf8(lower ? platform::LowerCodePoint(cp) : platform::UpperCodePoint(cp), p);
    i += len;
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

}  // namespace

std::string LowerCase(std::string_view text) { return MapCase(text, true); }
std::string UpperCase(std::string_view text) { return MapCase(text, false); }
namespace {
unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  // The ASCII part is compared in place; only from the first non-ASCII byte on is the text mapped.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // From the first non-ASCII byte on, both rests are lower-cased whole, because their byte
    // lengths may differ once mapped.
    if ((x | y) >= 0x80) return LowerCase(a.substr(i)) == LowerCase(b.substr(i));
    if (AsciiLower(x) != AsciiLower(y)) return false;
  }
  // Lower-casing never maps a non-empty rest to nothing.
  return a.size() == b.size();
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern would be found at every position, so the text is returned unchanged.
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // The search resumes after the inserted text, so it is never replaced again: "aa" to "a" in
    // "aaaa" gives "aa".
    pos += to.size();
  }
  return text;
}

bool TryStrToInt(std::string_view text, int32_t& out) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') { base = 16; ++i; }
  else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) { base = 16; i += 2; }
  // A sign or hex prefix with no digit after it fails, as does an empty or all-blank text.
  if (i >= text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0'
              : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value * base + digit;
    // Checked at each digit, so value stays far inside int64_t; 0x100000000 itself passes here and
    // then fails the range test below.
    if (value > 0x100000000LL) return false;
  }
  // A hex value of up to 32 bits is read as a signed 32-bit value: "$FFFFFFFF" gives -1, and
  // "-$FFFFFFFF" gives 1.
  if (base == 16 && value <= 0xFFFFFFFFLL) value = static_cast<int32_t>(static_cast<uint32_t>(value));
  if (negative) value = -value;
  // Decimal "2147483648" fails, while "-2147483648" gives INT32_MIN.
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = static_cast<int32_t>(value);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value;
  if (!TryStrToInt(text, value)) throw VrError(InvalidIntegerMessage(std::string(text)));
  return value;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  int32_t value;
  // Any text TryStrToInt rejects, out-of-range values included, gives fallback.
  return TryStrToInt(text, value) ? value : fallback;
}

bool StrToBool(std::string_view text) {
  std::string lower = LowerCase(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  Currency number;
  // Any other text is parsed as a Currency: a value unequal to a default Currency means true,
  // otherwise false. Text that is neither throws.
  if (Currency::TryParse(text, number)) return number != Currency();
  throw VrError(InvalidBooleanMessage(std::string(text)));
}

}  // namespace vrtf
