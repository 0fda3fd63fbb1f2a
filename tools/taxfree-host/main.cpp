// taxfree-host: loads the library, runs a sequence of export calls in one process and prints
// each call's output text, error text and result code.
#include <iostream>
#include <set>

#include "ExportLibrary.h"
#include "HostCommandLine.h"
#include "HostSession.h"

namespace {

constexpr int kExitCallFailed = 1;
constexpr int kExitHostError = 2;

std::vector<std::string> UsedExports(const vrtf::host::HostCommandLine& commandLine) {
  std::set<std::string> names;
  for (const vrtf::host::HostCall& call : commandLine.calls) names.insert(call.exportName);
  return {names.begin(), names.end()};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vrtf::host;
  try {
    HostCommandLine commandLine = ParseHostCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.showHelp) {
      std::cout << HostUsageText();
      return 0;
    }
    std::vector<PreparedCall> calls = ReadRequests(commandLine, std::cin);
    std::string libraryPath = commandLine.libraryPath.empty() ? DefaultLibraryPath() : commandLine.libraryPath;
    ExportLibrary library(libraryPath, UsedExports(commandLine));
    return RunSession(library, calls, commandLine.placeholders, std::cout) ? 0 : kExitCallFailed;
  } catch (const std::exception& error) {
    std::cerr << "taxfree-host: " << error.what() << '\n';
    return kExitHostError;
  }
}
