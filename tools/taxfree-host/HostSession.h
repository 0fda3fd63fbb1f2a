#pragma once
// A session: every request read first (so a mistyped file name stops the host before anything
// runs), then the calls one after another, each printed as a block.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "ExportLibrary.h"
#include "HostCommandLine.h"

namespace vrtf::host {

struct PreparedCall {
  HostCall call;
  std::string requestTemplate;  // the text as read, placeholders still in it
};

// Raises HostError for a request file that cannot be read.
std::vector<PreparedCall> ReadRequests(const HostCommandLine& commandLine, std::istream& standardInput);

// True when every call returned 0.
bool RunSession(const ExportLibrary& library, const std::vector<PreparedCall>& calls,
                const std::map<std::string, std::string>& placeholders, std::ostream& out);

}  // namespace vrtf::host
