/*
 * Converts text between UTF-8 and Windows code pages by way of UTF-16. ToCodePage works one code
 * point at a time, so a character the page lacks, or an ill-formed byte, becomes '?' while the
 * rest is kept. ToCodePageWhole converts everything at once and fails if anything is lost.
 * FromCodePage decodes strictly first and then falls back to lax decoding. AnsiCodePage names the
 * page to use, which an environment variable can override.
 */
#include "platform/CodePage.h"
#include "platform/Utf8.h"

#include <cstdlib>

#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

bool IsSingleByte(int codePage) {
  CPINFO info{};
  // MaxCharSize 1 means every character of the page is exactly one byte.
  return GetCPInfo(static_cast<UINT>(codePage), &info) && info.MaxCharSize == 1;
}

// One code point of aUtf8 from aPos, as UTF-16; aPos moves past it. An ill-formed sequence gives
// nothing and moves one byte, so the characters after it are kept.
std::wstring NextCodePoint(std::string_view aUtf8, size_t& aPos) {
  char32_t codePoint = 0;
  const size_t length = DecodeUtf8(aUtf8, aPos, codePoint);
  if (length == 0) {
    aPos += 1;
    return {};
  }
  aPos += length;
  if (codePoint < 0x10000) return std::wstring(1, static_cast<wchar_t>(codePoint));
  // Splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D
  // and 0xDC00 + 0x200 = 0xDE00.
  codePoint -= 0x10000;
  return {static_cast<wchar_t>(0xD800 + (codePoint >> 10)), static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF))};
}

// aWide in aCodePage; false when a character has no form there (and the default character was used).
bool FromWide(const std::wstring& aWide, int aCodePage, std::string& aOut) {
  if (aWide.empty()) return true;
  BOOL usedDefault = FALSE;
  // For UTF-8 and UTF-7, WideCharToMultiByte needs flags 0 and no used-default pointer, so for
  // these pages no loss is reported and any successful conversion returns true.
  const bool canReport = aCodePage != CP_UTF8 && aCodePage != CP_UTF7;
  // WC_NO_BEST_FIT_CHARS turns a character without an exact form into the default character and
  // sets usedDefault, instead of mapping it to a look-alike. The first call only measures the
  // size.
  const int n = WideCharToMultiByte(static_cast<UINT>(aCodePage), canReport ? WC_NO_BEST_FIT_CHARS : 0, aWide.data(),
                                    static_cast<int>(aWide.size()), nullptr, 0, nullptr,
                                    canReport ? &usedDefault : nullptr);
  if (n <= 0) return false;
  // Appends to aOut rather than replacing it.
  const size_t start = aOut.size();
  aOut.resize(start + static_cast<size_t>(n));
  WideCharToMultiByte(static_cast<UINT>(aCodePage), canReport ? WC_NO_BEST_FIT_CHARS : 0, aWide.data(),
                      static_cast<int>(aWide.size()), aOut.data() + start, n, nullptr,
                      canReport ? &usedDefault : nullptr);
  return !usedDefault;
}

}  // namespace

int AnsiCodePage() {
  // Read once, on the first call. A missing, non-numeric or non-positive value falls back to the
  // system's ANSI page.
  static const int codePage = [] {
    const char* value = std::getenv("VRTF_ANSI_CODEPAGE");
    const int parsed = value ? std::atoi(value) : 0;
    return parsed > 0 ? parsed : static_cast<int>(GetACP());
  }();
  return codePage;
}

std::string ToCodePage(std::string_view utf8, int codePage) {
  CPINFO info{};
  // For a page the system does not know, the input is returned unchanged.
  if (!GetCPInfo(static_cast<UINT>(codePage), &info)) return std::string(utf8);
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const std::wstring one = NextCodePoint(utf8, pos);
    std::string bytes;
    // Each code point gets its own buffer, so a failed conversion's partial bytes are dropped and
    // replaced by a single '?'.
    if (one.empty() || !FromWide(one, codePage, bytes)) bytes.assign(1, '?');
    out += bytes;
  }
  return out;
}

bool ToCodePageWhole(std::string_view utf8, int codePage, std::string& out) {
  out.clear();
  CPINFO info{};
  // Unlike ToCodePage, an unknown page is a failure here.
  if (!GetCPInfo(static_cast<UINT>(codePage), &info)) return false;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // Ill-formed UTF-8 fails the whole conversion; empty input gives 0 and succeeds with empty
  // output.
  if (n <= 0) return utf8.empty();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return FromWide(wide, codePage, out);
}

std::string FromCodePage(std::string_view bytes, int codePage) {
  CPINFO info{};
  // Empty input, or a page the system does not know, is returned unchanged.
  if (bytes.empty() || !GetCPInfo(static_cast<UINT>(codePage), &info)) return std::string(bytes);
  const int n = MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), nullptr, 0);
  if (n > 0) {
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return Narrow(wide);
  }
  // On multi-byte pages, invalid sequences are decoded laxly, letting the system substitute
  // characters instead of failing.
  if (!IsSingleByte(codePage)) {
    const int lax = MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(), static_cast<int>(bytes.size()),
                                        nullptr, 0);
    std::wstring wide(static_cast<size_t>(lax > 0 ? lax : 0), L'\0');
    if (lax > 0)
      MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                          lax);
    return Narrow(wide);
  }
  // A byte the page leaves undefined maps to the code point of the same value.
  std::wstring wide;
  // On single-byte pages, each byte is decoded on its own, so one undefined byte does not spoil
  // the others.
  for (char byte : bytes) {
    wchar_t unit = 0;
    if (MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, &byte, 1, &unit, 1) != 1)
      unit = static_cast<wchar_t>(static_cast<unsigned char>(byte));
    wide += unit;
  }
  return Narrow(wide);
}

}  // namespace vrtf::platform
