#pragma once
// The sandbox's command line. A --config file is read first; the other options override it.
#include <string>
#include <vector>

#include "SandboxConfig.h"

namespace vrtf::sandbox {

struct SandboxCommandLine {
  SandboxConfig Config;
  bool ShowHelp = false;
};

// Raises a VrError naming the offending option.
SandboxCommandLine ParseSandboxCommandLine(const std::vector<std::string>& arguments);
std::string SandboxUsage();

}  // namespace vrtf::sandbox
