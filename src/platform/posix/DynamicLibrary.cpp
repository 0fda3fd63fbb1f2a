#include "platform/DynamicLibrary.h"

#include <vector>

#include "platform/FileSystem.h"

namespace vrtf::platform {
namespace {

// Hosts get the same error numbers on every platform: 126 for a library file that is not there,
// 193 for a file that is no loadable library (the Windows loader's numbers).
constexpr int kModuleNotFound = 126;
constexpr int kBadModuleFormat = 193;

bool EndsWithDll(const std::string& name) {
  return name.size() > 4 && (name.compare(name.size() - 4, 4, ".dll") == 0 || name.compare(name.size() - 4, 4, ".DLL") == 0);
}

std::vector<std::string> Candidates(const std::string& name, Env& env) {
  if (name.find('/') != std::string::npos) {
    // A folder the request names keeps the file-name mapping, so a ".dll" name works there too.
    if (!EndsWithDll(name)) return {name};
    std::string folder = FolderOf(name), stem = FileNameOf(name.substr(0, name.size() - 4));
    return {JoinPath(folder, "lib" + stem + ".so"), JoinPath(folder, stem + ".so"), name};
  }
  std::vector<std::string> bases;
  if (EndsWithDll(name)) {
    std::string stem = name.substr(0, name.size() - 4);
    bases = {"lib" + stem + ".so", stem + ".so"};
  } else {
    bases = {name};
  }
  std::vector<std::string> out;
  for (const std::string& folder : {FolderOf(env.ExecutablePath()), FolderOf(env.ThisModulePath())})
    for (const std::string& base : bases) out.push_back(JoinPath(folder, base));
  for (const std::string& base : bases) out.push_back(base);  // system search path
  return out;
}

}  // namespace

bool DynamicLibrary::Load(const std::string& name, std::string* errorMessage, int* errorCode) {
  Unload();
  std::string lastError = "The specified module could not be found.";
  bool anyFileExists = false;
  // dlopen("") would hand back the host program itself.
  if (name.empty()) {
    if (errorMessage) *errorMessage = lastError;
    if (errorCode) *errorCode = kModuleNotFound;
    return false;
  }
  for (const std::string& candidate : Candidates(name, *env_)) {
    bool isPath = candidate.find('/') != std::string::npos;
    if (isPath && !env_->FileExists(candidate)) continue;
    anyFileExists = anyFileExists || isPath;
    std::string message;
    handle_ = env_->OpenLibrary(candidate, message);
    if (handle_) return true;
    if (!message.empty() && (isPath || message.find("No such file") == std::string::npos)) {
      lastError = message;
      anyFileExists = true;
    }
  }
  if (errorMessage) *errorMessage = lastError;
  if (errorCode) *errorCode = anyFileExists ? kBadModuleFormat : kModuleNotFound;
  return false;
}

}  // namespace vrtf::platform
