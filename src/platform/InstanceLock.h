#pragma once
// A lock that only one process at a time can hold: a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR), else in the temporary folder. The system drops it when the holder ends.
#include <string>

namespace vrtf::platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // False when another holder has the lock of this name (or the file cannot be made).
  bool Acquire(const std::string& aName);
  void Release();
  bool Held() const { return fFile >= 0; }

  // The lock file of a name: <runtime or temporary folder>/<name>.lock
  static std::string PathFor(const std::string& aName);

 private:
  int fFile = -1;
};

}  // namespace vrtf::platform
