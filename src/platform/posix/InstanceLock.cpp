#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace vrtf::platform {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::PathFor(const std::string& aName) {
  std::optional<std::string> runtime = GetEnvironment("XDG_RUNTIME_DIR");
  std::string folder = runtime && !runtime->empty() && FolderExists(*runtime) ? *runtime : TemporaryFolder();
  return JoinPath(folder, aName + ".lock");
}

bool InstanceLock::Acquire(const std::string& aName) {
  Release();
  int file = open(PathFor(aName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return false;
  // flock belongs to the open file, so a second Acquire in this process is refused as well.
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    close(file);
    return false;
  }
  fFile = file;
  return true;
}

void InstanceLock::Release() {
  if (fFile < 0) return;
  close(fFile);  // the lock goes with the file; the file stays for the next holder
  fFile = -1;
}

}  // namespace vrtf::platform
