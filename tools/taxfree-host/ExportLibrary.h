#pragma once
// The library under test as the host sees it: loaded by path, exports found by name, texts
// passed as BSTRs and the library's outputs released with the library's own SysFreeString.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VRTF_GLOBALBLUE_20.h"
#include "platform/DynamicLibrary.h"

namespace vrtf::host {

struct ExportResult {
  std::optional<std::string> output;  // nullopt: the library returned a null BSTR
  std::optional<std::string> error;
  int16_t code = 0;
};

class ExportLibrary {
 public:
  // Raises HostError when the library cannot be loaded or lacks one of the named exports.
  ExportLibrary(const std::string& path, const std::vector<std::string>& exportNames);

  // `request` is UTF-8; ill-formed bytes reach the library as U+FFFD.
  ExportResult Call(const std::string& exportName, const std::string& request) const;

 private:
  using OperationExport = int16_t (*)(BSTR, BSTR*, BSTR*);
  using FreeExport = void (*)(BSTR);

  void* RequireSymbol(const std::string& name) const;
  std::optional<std::string> TakeText(BSTR text) const;

  std::string path_;
  platform::DynamicLibrary library_;
  std::map<std::string, OperationExport> operations_;
  FreeExport freeString_ = nullptr;
};

// libVRTF_GLOBALBLUE_20.so in the folder of the running executable.
std::string DefaultLibraryPath();

}  // namespace vrtf::host
