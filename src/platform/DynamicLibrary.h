#pragma once
// Loading further libraries by name and finding their exports.
#include <string>

namespace vrtf::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // A name such as "X.dll" is tried as libX.so, then X.so, in the host executable's folder, then
  // this library's folder, then on the system search path. A name with a folder is looked for in
  // that folder only: "dir/X.dll" as dir/libX.so, then dir/X.so, then as given.
  // On failure returns false, with the system's message and an error code in the out-parameters.
  bool Load(const std::string& name, std::string* errorMessage = nullptr, int* errorCode = nullptr);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  void* Symbol(const std::string& name) const;
  // Keeps the library in the process after this object is gone.
  void Release() { handle_ = nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace vrtf::platform
