#pragma once
// Loading a library by path and finding its exports: dlopen on Linux, LoadLibrary on Windows.
#include <string>

namespace vrtf::host {

// A path without a folder is looked for beside the running program first, then as any library
// name. Null on failure, with the system's reason in aError.
void* OpenModule(const std::string& aPath, std::string& aError);
void* ModuleSymbol(void* aModule, const std::string& aName);
// 0 when the module was unloaded cleanly.
int CloseModule(void* aModule);
bool HasFolder(const std::string& aPath);
// Where the BSTR functions live: the library itself on Linux, oleaut32 on Windows.
void* StringFunctionsModule(void* aLibrary);

}  // namespace vrtf::host
