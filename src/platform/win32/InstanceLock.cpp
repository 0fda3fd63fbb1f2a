#include "platform/InstanceLock.h"

#include <io.h>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::PathFor(const std::string& aName) { return JoinPath(TemporaryFolder(), aName + ".lock"); }

bool InstanceLock::Acquire(const std::string& aName) {
  Release();
  // No sharing: a second opener, in this process or another, is refused while this handle lives.
  HANDLE file = CreateFileW(Widen(PathFor(aName)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  fFile = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (fFile < 0) {
    CloseHandle(file);
    return false;
  }
  return true;
}

void InstanceLock::Release() {
  if (fFile < 0) return;
  _close(fFile);
  fFile = -1;
}

}  // namespace vrtf::platform
