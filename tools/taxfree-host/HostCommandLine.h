#pragma once
// What the user asked taxfree-host to do: which library, which calls in which order, and the
// values of the request placeholders.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrtf::host {

// A mistake on the command line or in the set-up (library, export, request file): the host stops
// before or instead of calling anything, with this message.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostCall {
  std::string exportName;  // OPEN ... VERSION
  std::string argument;    // request file, "-" for standard input, or VERSION's driver name
};

struct HostCommandLine {
  std::string libraryPath;  // empty: the library beside the executable
  std::map<std::string, std::string> placeholders;  // from --set NAME=VALUE
  std::vector<HostCall> calls;
  bool showHelp = false;
};

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args);
const char* HostUsageText();

}  // namespace vrtf::host
