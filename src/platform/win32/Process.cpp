#include "platform/Process.h"

#include <shlobj.h>
#include <shellapi.h>

#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

std::string ModuleFileName(HMODULE aModule) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(aModule, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    if (n < buffer.size()) return Narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

// The library's threads (the log writer, the UI thread) are joined by its static destructors. On
// Windows those run under the loader lock when FreeLibrary unloads the DLL, and a thread cannot end
// without that lock: the join would never return. So the module stays loaded for the process, and
// its destructors run only at process exit, after Windows has ended the other threads.
[[maybe_unused]] const bool gModulePinned = [] {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&ModuleFileName), &module) != 0;
}();

}  // namespace

std::string ExecutablePath() { return ModuleFileName(nullptr); }

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::string folder = n > 0 && n <= MAX_PATH + 1 ? Narrow(std::wstring_view(buffer, n)) : "C:\\Windows\\Temp";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

std::optional<std::string> GetEnvironment(const char* name) {
  const std::wstring wideName = Widen(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(n < size ? n : 0);
  return Narrow(value);
}

std::string UserDataFolder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path) folder = Narrow(path);
  CoTaskMemFree(path);
  return folder.empty() ? TemporaryFolder() : folder;
}

std::string ThisModulePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ThisModulePath), &module))
    return "";
  return ModuleFileName(module);
}

bool ProcessEnding() {
  using ShutdownQuery = BOOLEAN(WINAPI*)();
  static const auto query = reinterpret_cast<ShutdownQuery>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
  return query && query();
}

}  // namespace vrtf::platform
