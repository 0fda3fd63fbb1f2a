#include "platform/OpenDocument.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/WideText.h"

namespace vrtf::platform {

// The file's default application, as Explorer would open it; nothing waits for it.
void OpenDocument(const std::string& path) {
  ShellExecuteW(nullptr, L"open", Widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vrtf::platform
