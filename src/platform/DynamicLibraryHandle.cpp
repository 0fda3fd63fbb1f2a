// What a loaded library's owner does the same on every system: it unloads once, hands the handle
// on when moved, and finds exports through the Env that loaded it. Load is each system's own.
#include "platform/DynamicLibrary.h"

namespace vrtf::platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : env_(other.env_), handle_(other.handle_) {
  other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Unload();
    env_ = other.env_;
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void DynamicLibrary::Unload() {
  if (handle_) env_->CloseLibrary(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const std::string& name) const {
  if (!handle_) return nullptr;
  return env_->LibrarySymbol(handle_, name);
}

}  // namespace vrtf::platform
