/*
 * Parses taxfree-host's arguments in order into a HostCommandLine. Options may appear anywhere;
 * each export word takes the next argument as its request file or driver name, and calls keep
 * their command-line order. Each mistake raises HostError with a message. A command line with no
 * call is an error unless help was asked for.
 */
#include "HostCommandLine.h"

#include <array>
#include <string_view>

namespace vrtf::host {
namespace {

// Export words are matched exactly, so a lowercase "open" is an unknown word.
constexpr std::array<std::string_view, 9> kExportNames = {
    "OPEN", "CLOSE", "PRINT", "REPRINT", "VOID", "ELIGIBILITY", "CHECKSTATUS", "GETSUPPORT", "VERSION"};

bool IsExportName(const std::string& word) {
  for (std::string_view name : kExportNames)
    if (word == name) return true;
  return false;
}

void AddPlaceholder(HostCommandLine& commandLine, const std::string& assignment) {
  size_t equals = assignment.find('=');
  // A non-empty name is needed before the first '='. The value may be empty or hold further '=':
  // "A=b=c" sets A to "b=c".
  if (equals == std::string::npos || equals == 0)
    throw HostError("--set expects NAME=VALUE, got '" + assignment + "'");
  std::string name = assignment.substr(0, equals);
  // HANDLE is reserved because the session fills it last, from OPEN's reply.
  if (name == "HANDLE") throw HostError("{{HANDLE}} is set by OPEN and cannot be given with --set");
  // A repeated name keeps the last value given.
  commandLine.placeholders[name] = assignment.substr(equals + 1);
}

}  // namespace

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args) {
  HostCommandLine commandLine;
  bool stdinUsed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Takes the next argument and moves i past it, so the value is never parsed as a word itself.
    // At the end of the list it raises, naming the word.
    auto nextValue = [&](const char* what) -> const std::string& {
      if (i + 1 >= args.size()) throw HostError(word + " needs " + what);
      return args[++i];
    };
    if (word == "-h" || word == "--help") {
      commandLine.showHelp = true;
    } else if (word == "--library") {
      commandLine.libraryPath = nextValue("a library path");
    } else if (word == "--set") {
      AddPlaceholder(commandLine, nextValue("NAME=VALUE"));
    } else if (IsExportName(word)) {
      const std::string& argument =
          nextValue(word == "VERSION" ? "a driver name" : "a request file (or - for standard input)");
      // Standard input is read to its end by one request, so "-" is accepted once. VERSION's
      // argument is a name, so "-" there is just a name.
      if (word != "VERSION" && argument == "-") {
        if (stdinUsed) throw HostError("standard input (-) can serve one request only");
        stdinUsed = true;
      }
      commandLine.calls.push_back({word, argument});
    } else {
      throw HostError("unknown export or option '" + word + "' (see --help)");
    }
  }
  if (commandLine.calls.empty() && !commandLine.showHelp) throw HostError("no call given (see --help)");
  return commandLine;
}

const char* HostUsageText() {
  return R"(usage: taxfree-host [--library PATH] [--set NAME=VALUE]... CALL...

Runs the calls one after another in one process and prints, for each, the output text, the error
text and the result code. Exit status: 0 when every call returned 0, 1 when a call returned -1,
2 when the host could not run the calls (usage, library, export or request file).

CALL is one of
  OPEN|CLOSE|PRINT|REPRINT|VOID|ELIGIBILITY|CHECKSTATUS|GETSUPPORT FILE
                     FILE is a UTF-8 request document, or - for standard input (once)
  VERSION NAME       NAME is the driver name, e.g. VRTF_GLOBALBLUE_20

Options
  --library PATH     the library to load (default: the library beside taxfree-host)
  --set NAME=VALUE   replace {{NAME}} in every request text by VALUE

In request texts, {{HANDLE}} stands for the handle of the last OPEN that returned 0 (0, meaning
no handle, until then). Other {{...}} texts are left as they are.
)";
}

}  // namespace vrtf::host
