#pragma once
// The library under test as the host sees it (the shared export loader), with UTF-8 texts that
// are printable whatever the library hands back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ExportLoader.h"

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
  ExportLoader loader_;
};

// libVRTF_GLOBALBLUE_20.so in the folder of the running executable (the build tree), else in the
// install's library folder relative to it (bin/../lib/<triplet> after an install).
std::string DefaultLibraryPath();

}  // namespace vrtf::host
