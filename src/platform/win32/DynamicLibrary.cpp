#include "platform/DynamicLibrary.h"

#include <vector>

#include "platform/FileSystem.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {

// A name is given to LoadLibrary as it stands, so Windows' own search order applies (the host's
// folder first). A bare name that it does not find is tried once more beside this library, where
// the installation puts its plug-ins.
bool DynamicLibrary::Load(const std::string& name, std::string* errorMessage, int* errorCode) {
  Unload();
  DWORD code = ERROR_MOD_NOT_FOUND;
  std::string message = WindowsErrorText(code);
  if (!name.empty()) {
    std::vector<std::string> candidates{name};
    if (name.find_first_of("\\/") == std::string::npos) {
      const std::string beside = JoinPath(FolderOf(env_->ThisModulePath()), name);
      if (beside != name) candidates.push_back(beside);
    }
    for (const std::string& candidate : candidates) {
      SetLastError(0);
      std::string error;
      handle_ = env_->OpenLibrary(candidate, error);
      if (handle_) return true;
      const DWORD last = GetLastError();
      // The first answer counts unless it was only "not found".
      if (&candidate == &candidates.front() || code == ERROR_MOD_NOT_FOUND) {
        if (last != 0) code = last;
        if (!error.empty()) message = error;
      }
    }
  }
  if (errorMessage) *errorMessage = message;
  if (errorCode) *errorCode = static_cast<int>(code);
  return false;
}

}  // namespace vrtf::platform
