/*
 * Windows side of module loading. UTF-8 paths are widened for LoadLibraryW, exports are found with
 * GetProcAddress, and failures are turned into the system's message text. FreeLibrary's result is
 * mapped to 0 for success and -1 for failure, and oleaut32 is given as the module that holds the
 * BSTR functions.
 */
#include "ModuleLoading.h"

#include <windows.h>

#include <string>

namespace vrtf::host {
namespace {

std::wstring Widen(const std::string& aUtf8) {
  if (aUtf8.empty()) return {};
  // The first call, with no buffer, returns the number of wide characters needed; the second call
  // fills a string of exactly that size.
  const int count = MultiByteToWideChar(CP_UTF8, 0, aUtf8.data(), static_cast<int>(aUtf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, aUtf8.data(), static_cast<int>(aUtf8.size()), wide.data(), count);
  return wide;
}

std::string ErrorText(DWORD aCode) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, aCode, 0,
      reinterpret_cast<char*>(&buffer), 0, nullptr);
  // When FormatMessage finds no text, the message falls back to the numeric code, for example
  // "error 126".
  std::string text = length && buffer ? std::string(buffer, length) : "error " + std::to_string(aCode);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

// Either slash counts as a folder separator on Windows.
bool HasFolder(const std::string& aPath) { return aPath.find_first_of("\\/") != std::string::npos; }

// Windows' own search order already starts beside the running program.
void* OpenModule(const std::string& aPath, std::string& aError) {
  HMODULE module = LoadLibraryW(Widen(aPath).c_str());
  // GetLastError is read straight after the failed call, before anything else can overwrite it.
  if (!module) aError = ErrorText(GetLastError());
  return reinterpret_cast<void*>(module);
}

void* ModuleSymbol(void* aModule, const std::string& aName) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(aModule), aName.c_str()));
}

// FreeLibrary returns nonzero on success; this is mapped to the 0 that ExportLoader::Unload
// reports.
int CloseModule(void* aModule) { return FreeLibrary(static_cast<HMODULE>(aModule)) ? 0 : -1; }

void* StringFunctionsModule(void*) {
  // oleaut32 is loaded once per process and never freed; the library argument is ignored because
  // Windows BSTRs always come from oleaut32.
  static HMODULE oleaut = LoadLibraryW(L"oleaut32.dll");
  return reinterpret_cast<void*>(oleaut);
}

}  // namespace vrtf::host
