/*
 * Runs a session in two stages. ReadRequests reads every request text before any call. RunSession
 * then fills the placeholders, calls each export in order and prints one block per call. The
 * handle of the last OPEN that returned 0 is carried from call to call as {{HANDLE}}. VERSION's
 * argument is passed as given, with no placeholder filled.
 */
#include "HostSession.h"

#include <iterator>
#include <optional>

#include "base/Text.h"
#include "platform/FileSystem.h"

namespace vrtf::host {
namespace {

std::string ReadRequest(const HostCall& call, std::istream& standardInput) {
  if (call.exportName == "VERSION") return call.argument;
  if (call.argument == "-")
    return std::string(std::istreambuf_iterator<char>(standardInput), std::istreambuf_iterator<char>());
  std::string text;
  if (!platform::ReadWholeFile(call.argument, text)) {
    // The file's existence is checked only to word the message.
    const char* reason = platform::FileExists(call.argument) ? "it cannot be read" : "no such file";
    throw HostError("cannot read the request file " + call.argument + " for " + call.exportName + ": " + reason);
  }
  return text;
}

// Takes the text between the first <Handle> and the first </Handle>, so "<Handle>7</Handle>" gives
// 7. A missing tag, an end before the start or a non-number gives nullopt, and the caller keeps
// its previous handle.
std::optional<int32_t> HandleFromOpenOutput(const std::optional<std::string>& output) {
  if (!output) return std::nullopt;
  const std::string open = "<Handle>";
  size_t start = output->find(open);
  size_t end = output->find("</Handle>");
  if (start == std::string::npos || end == std::string::npos || end < start) return std::nullopt;
  start += open.size();
  int32_t handle = 0;
  if (!TryStrToInt(std::string_view(*output).substr(start, end - start), handle)) return std::nullopt;
  return handle;
}

std::string FillPlaceholders(std::string text, const std::map<std::string, std::string>& placeholders,
                             int32_t handle) {
  // The --set values are replaced first and HANDLE last, so a value that itself contains
  // {{HANDLE}} is filled too.
  for (const auto& [name, value] : placeholders) text = ReplaceAll(std::move(text), "{{" + name + "}}", value);
  return ReplaceAll(std::move(text), "{{HANDLE}}", std::to_string(handle));
}

// Output texts separate their elements with CR LF; show them as indented lines.
void PrintText(std::ostream& out, const char* label, const std::optional<std::string>& text) {
  out << label;
  if (!text || text->empty()) {
    out << " (none)\n";
    return;
  }
  out << '\n';
  std::string lines = ReplaceAll(*text, "\r\n", "\n");
  size_t start = 0;
  // Uses <= so a text ending in a line break prints a last empty line; a text of only "\r\n"
  // prints two empty lines.
  while (start <= lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    out << "  " << std::string_view(lines).substr(start, end - start) << '\n';
    start = end + 1;
  }
}

std::string CallTitle(const HostCall& call) {
  if (call.exportName == "VERSION") return "VERSION " + call.argument;
  return call.exportName + " (" + (call.argument == "-" ? "standard input" : call.argument) + ")";
}

}  // namespace

std::vector<PreparedCall> ReadRequests(const HostCommandLine& commandLine, std::istream& standardInput) {
  std::vector<PreparedCall> prepared;
  for (const HostCall& call : commandLine.calls) prepared.push_back({call, ReadRequest(call, standardInput)});
  return prepared;
}

bool RunSession(const ExportLibrary& library, const std::vector<PreparedCall>& calls,
                const std::map<std::string, std::string>& placeholders, std::ostream& out) {
  bool allSucceeded = true;
  int32_t lastHandle = 0;
  for (const PreparedCall& prepared : calls) {
    const HostCall& call = prepared.call;
    std::string request = call.exportName == "VERSION"
                              ? prepared.requestTemplate
                              : FillPlaceholders(prepared.requestTemplate, placeholders, lastHandle);
    ExportResult result = library.Call(call.exportName, request);
    out << "=== " << CallTitle(call) << '\n';
    PrintText(out, "output:", result.output);
    PrintText(out, "error:", result.error);
    out << "result: " << result.code << "\n\n";
    // Flushed after each block so it is out before the next call starts.
    out.flush();
    if (result.code != 0) allSucceeded = false;
    // Only an OPEN that returned 0 updates the handle. After a failed OPEN, later {{HANDLE}} keeps
    // the previous value, which is 0 before any success.
    if (call.exportName == "OPEN" && result.code == 0)
      if (std::optional<int32_t> handle = HandleFromOpenOutput(result.output)) lastHandle = *handle;
  }
  return allSucceeded;
}

}  // namespace vrtf::host
