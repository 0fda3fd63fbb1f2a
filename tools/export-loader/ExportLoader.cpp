#include "ExportLoader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vrtf::host {
namespace {

// A bare name is looked for beside the running program first, as the library itself looks for
// the plug-ins it loads.
std::string Resolve(const std::string& aPath) {
  if (aPath.empty() || aPath.find('/') != std::string::npos) return aPath;
  std::error_code ignored;
  const std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / aPath;
  return !ignored && std::filesystem::exists(beside, ignored) ? beside.string() : aPath;
}

}  // namespace

ExportLoader::ExportLoader(const std::string& aPath)
    : ExportLoader(aPath, std::vector<std::string>(kOperationNames.begin(), kOperationNames.end())) {}

ExportLoader::ExportLoader(const std::string& aPath, const std::vector<std::string>& aOperations) : fPath(aPath) {
  Load(aOperations);
}

ExportLoader::~ExportLoader() {
  if (!fKeep) Unload();
}

void ExportLoader::Load(const std::vector<std::string>& aOperations) {
  std::error_code ignored;
  if (fPath.find('/') != std::string::npos && !std::filesystem::exists(fPath, ignored)) {
    fError = "cannot load the library " + fPath + ": no such file";
    return;
  }
  // dlopen("") would hand back the host program itself.
  fHandle = fPath.empty() ? nullptr : dlopen(Resolve(fPath).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!fHandle) {
    const char* reason = fPath.empty() ? "no library named" : dlerror();
    fError = "cannot load the library " + fPath + ": " + (reason ? reason : "unknown error");
    return;
  }
  const auto require = [this](const std::string& aName) {
    void* symbol = Symbol(aName);
    if (!symbol && fError.empty()) fError = "the library " + fPath + " has no export named " + aName;
    return symbol;
  };
  fFreeString = reinterpret_cast<void (*)(BSTR)>(require("SysFreeString"));
  fStringLength = reinterpret_cast<uint32_t (*)(BSTR)>(require("SysStringLen"));
  fAllocString = reinterpret_cast<BSTR (*)(const vrtf_char16*, uint32_t)>(require("SysAllocStringLen"));
  for (const std::string& name : aOperations)
    if (void* symbol = require(name)) fOperations[name] = reinterpret_cast<OperationExport>(symbol);
}

OperationExport ExportLoader::Operation(std::string_view aName) const {
  const auto found = fOperations.find(aName);
  return found == fOperations.end() ? nullptr : found->second;
}

void* ExportLoader::Symbol(const std::string& aName) const { return fHandle ? dlsym(fHandle, aName.c_str()) : nullptr; }

BSTR ExportLoader::AllocString(std::u16string_view aText) const {
  return aText.empty() ? nullptr : fAllocString(aText.data(), static_cast<uint32_t>(aText.size()));
}

void ExportLoader::FreeString(BSTR aText) const {
  if (aText) fFreeString(aText);
}

uint32_t ExportLoader::StringLength(BSTR aText) const { return fStringLength(aText); }

std::optional<std::u16string> ExportLoader::TakeString(BSTR aText) const {
  if (!aText) return std::nullopt;
  std::u16string copy(aText, fStringLength(aText));
  fFreeString(aText);
  return copy;
}

ExportCall ExportLoader::Call(OperationExport aOperation, std::u16string_view aRequest) const {
  if (!aOperation || !Loaded()) return ExportCall{-1, std::nullopt, u"the export was not found"};
  BSTR request = AllocString(aRequest);
  BSTR output = nullptr;
  BSTR error = nullptr;
  ExportCall result;
  result.code = aOperation(request, &output, &error);
  FreeString(request);
  result.output = TakeString(output);
  result.error = TakeString(error);
  return result;
}

ExportCall ExportLoader::Call(std::string_view aOperation, std::u16string_view aRequest) const {
  return Call(Operation(aOperation), aRequest);
}

int ExportLoader::Unload() {
  void* handle = fHandle;
  fHandle = nullptr;
  fOperations.clear();
  return handle ? dlclose(handle) : 0;
}

}  // namespace vrtf::host
