#include "ModuleLoading.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vrtf::host {

bool HasFolder(const std::string& aPath) { return aPath.find('/') != std::string::npos; }

void* OpenModule(const std::string& aPath, std::string& aError) {
  std::string path = aPath;
  if (!HasFolder(aPath)) {
    // A bare name is looked for beside the running program first, as the library itself looks for
    // the plug-ins it loads.
    std::error_code ignored;
    const auto beside = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / aPath;
    if (!ignored && std::filesystem::exists(beside, ignored)) path = beside.string();
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    aError = reason ? reason : "unknown error";
  }
  return module;
}

void* ModuleSymbol(void* aModule, const std::string& aName) { return dlsym(aModule, aName.c_str()); }

int CloseModule(void* aModule) { return dlclose(aModule); }

void* StringFunctionsModule(void* aLibrary) { return aLibrary; }

}  // namespace vrtf::host
