/*
 * Converts between the library's UTF-8 strings and the UTF-16 strings that the Windows API takes,
 * and turns a system error code into text.
 */
#pragma once
// UTF-8 inside the library, UTF-16 at every Windows API that takes text.
#include <windows.h>

#include <string>
#include <string_view>

namespace vrtf::platform {

inline std::wstring Widen(std::string_view aUtf8) {
  // An empty input returns early, since the conversion functions fail on a length of zero.
  if (aUtf8.empty()) return {};
  // This first call only measures: with no buffer it returns the UTF-16 units needed, or 0 on
  // failure, which yields an empty string.
  const int count = MultiByteToWideChar(CP_UTF8, 0, aUtf8.data(), static_cast<int>(aUtf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0)
    MultiByteToWideChar(CP_UTF8, 0, aUtf8.data(), static_cast<int>(aUtf8.size()), wide.data(), count);
  return wide;
}

inline std::string Narrow(std::wstring_view aWide) {
  if (aWide.empty()) return {};
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, aWide.data(), static_cast<int>(aWide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(count > 0 ? count : 0), '\0');
  if (count > 0)
    WideCharToMultiByte(CP_UTF8, 0, aWide.data(), static_cast<int>(aWide.size()), utf8.data(), count, nullptr,
                        nullptr);
  return utf8;
}

// The text FormatMessageW gives for a system error code, without its line break.
inline std::string WindowsErrorText(DWORD aCode) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, aCode, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // A code with no system message, say 12345, gives "System error 12345".
  if (text.empty()) return "System error " + std::to_string(aCode);
  return Narrow(text);
}

}  // namespace vrtf::platform
