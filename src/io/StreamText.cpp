/*
 * Holds helpers for the byte-stream channels: mapping raw bytes to UTF-8 text and back one code
 * point per byte, the read clock's remaining wait, and the text of the "Read Limit" and "Waiting
 * for:" log lines.
 */
#include "io/StreamText.h"

#include <algorithm>
#include <cstdio>

#include "base/Text.h"

namespace vrtf {

std::string BytesToText(std::string_view aBytes) {
  std::string text;
  // One eighth is added for the bytes that grow to two UTF-8 bytes.
  text.reserve(aBytes.size() + aBytes.size() / 8);
  for (unsigned char b : aBytes) {
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      // Bytes 0x80 to 0xFF become two UTF-8 bytes; 0xE9 gives 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

std::string TextToBytes(std::string_view aText) {
  // Plain ASCII needs no decoding.
  if (std::all_of(aText.begin(), aText.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(aText);
  std::string bytes;
  for (char16_t unit : Utf8ToUtf16(aText)) bytes += unit < 0x100 ? static_cast<char>(unit) : '?';
  return bytes;
}

std::string ReadLimitText(size_t aCount) { return std::to_string(aCount) + " bytes"; }

int32_t ReadClock::RemainingMs(int32_t aTimeoutMs) const {
  // The +1 matches Expired, which needs more than aTimeoutMs. With 200 ms and 150 elapsed, 51
  // remain, so the wait ends just as Expired turns true.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{aTimeoutMs} + 1 - ElapsedMs(), 0, INT32_MAX));
}

std::string WaitingForLine(std::string_view aTerminators, bool aHexLog) {
  std::string chars, hex;
  char unit[8];
  for (unsigned char b : aTerminators) {
    if (!chars.empty()) {
      chars += ',';
      hex += ',';
    }
    // Each terminator appears as its character, with the hex list alongside; CR and LF give
    // "0d,0a".
    chars += BytesToText(std::string_view(reinterpret_cast<const char*>(&b), 1));
    std::snprintf(unit, sizeof unit, "%02x", b);
    hex += unit;
  }
  std::string line = "Waiting for:" + chars;
  if (aHexLog) line += " [" + hex + "]";
  return line;
}

}  // namespace vrtf
