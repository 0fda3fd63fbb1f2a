/*
 * Loads a built library by path, looks up its three BSTR string functions and the named operation
 * exports, and calls the operations the way a host does. The constructor runs Load, and the first
 * symbol that is missing sets fError, which keeps Loaded() false from then on. Call allocates the
 * request with the library's own allocator, runs the export, frees the request, and then takes
 * both outputs, copying each and releasing it with the matching free function. The destructor
 * unloads the library unless Keep() was called.
 */
#include "ExportLoader.h"

#include <filesystem>
#include <system_error>

#include "ModuleLoading.h"

namespace vrtf::host {

// With no list given, the loader looks up all nine names of kOperationNames.
ExportLoader::ExportLoader(const std::string& aPath)
    : ExportLoader(aPath, std::vector<std::string>(kOperationNames.begin(), kOperationNames.end())) {}

ExportLoader::ExportLoader(const std::string& aPath, const std::vector<std::string>& aOperations) : fPath(aPath) {
  Load(aOperations);
}

ExportLoader::~ExportLoader() {
  // After Keep() the handle is left open, so any export pointers handed out stay callable after
  // this object is gone.
  if (!fKeep) Unload();
}

void ExportLoader::Load(const std::vector<std::string>& aOperations) {
  std::error_code ignored;
  // A path that names a folder but points at no file gets a plain "no such file" message instead
  // of the loader's own text.
  if (HasFolder(fPath) && !std::filesystem::exists(fPath, ignored)) {
    fError = "cannot load the library " + fPath + ": no such file";
    return;
  }
  // dlopen("") would hand back the host program itself.
  std::string reason = "no library named";
  // The default reason is only used for the empty path; for any other path OpenModule replaces it
  // with the system's reason when loading fails.
  fHandle = fPath.empty() ? nullptr : OpenModule(fPath, reason);
  if (!fHandle) {
    fError = "cannot load the library " + fPath + ": " + reason;
    return;
  }
  // Only the first missing symbol is recorded in fError, but the lookups go on, and each one that
  // is missing gives null. A null module, as when oleaut32 cannot be loaded, counts as a missing
  // symbol.
  const auto require = [this](void* aModule, const std::string& aName) {
    void* symbol = aModule ? ModuleSymbol(aModule, aName) : nullptr;
    if (!symbol && fError.empty()) fError = "the library " + fPath + " has no export named " + aName;
    return symbol;
  };
  void* strings = StringFunctionsModule(fHandle);
  fFreeString = reinterpret_cast<FreeStringFunction>(require(strings, "SysFreeString"));
  fStringLength = reinterpret_cast<StringLengthFunction>(require(strings, "SysStringLen"));
  fAllocString = reinterpret_cast<AllocStringFunction>(require(strings, "SysAllocStringLen"));
  // Only exports that were found are stored, so Operation gives nullptr for a missing name as well
  // as for one that was never asked for.
  for (const std::string& name : aOperations)
    if (void* symbol = require(fHandle, name)) fOperations[name] = reinterpret_cast<OperationExport>(symbol);
}

OperationExport ExportLoader::Operation(std::string_view aName) const {
  const auto found = fOperations.find(aName);
  return found == fOperations.end() ? nullptr : found->second;
}

void* ExportLoader::Symbol(const std::string& aName) const { return fHandle ? ModuleSymbol(fHandle, aName) : nullptr; }

BSTR ExportLoader::AllocString(std::u16string_view aText) const {
  // fAllocString is called without a check, so this needs Loaded(); the empty text never reaches
  // it.
  return aText.empty() ? nullptr
                       : fAllocString(reinterpret_cast<const vrtf_char16*>(aText.data()), static_cast<uint32_t>(aText.size()));
}

void ExportLoader::FreeString(BSTR aText) const {
  // A null BSTR is accepted and ignored, so Call can free a request that was never allocated.
  if (aText) fFreeString(aText);
}

uint32_t ExportLoader::StringLength(BSTR aText) const { return fStringLength(aText); }

std::optional<std::u16string> ExportLoader::TakeString(BSTR aText) const {
  if (!aText) return std::nullopt;
  // The length comes from SysStringLen rather than a terminator, so embedded null characters are
  // kept.
  std::u16string copy(reinterpret_cast<const char16_t*>(aText), fStringLength(aText));
  fFreeString(aText);
  return copy;
}

ExportCall ExportLoader::Call(OperationExport aOperation, std::u16string_view aRequest) const {
  // This fails before anything is allocated; unlike a library failure, the error text is set here
  // by the loader itself.
  if (!aOperation || !Loaded()) return ExportCall{-1, std::nullopt, u"the export was not found"};
  BSTR request = AllocString(aRequest);
  BSTR output = nullptr;
  BSTR error = nullptr;
  ExportCall result;
  result.code = aOperation(request, &output, &error);
  // The request is freed as soon as the call returns, because the export only reads it. The
  // outputs belong to the caller and are released inside TakeString.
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
  // fHandle and the map are cleared before closing, so a second Unload, such as the destructor
  // after an explicit one, returns 0 and does not close the library twice.
  fHandle = nullptr;
  fOperations.clear();
  return handle ? CloseModule(handle) : 0;
}

}  // namespace vrtf::host
