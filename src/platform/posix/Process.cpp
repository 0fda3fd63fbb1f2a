/*
 * Answers process-wide questions on a Linux-style system: the executable's path, the arguments
 * after the program name, the temporary and user data folders, environment values and the file of
 * the loaded module that holds this code. Failures come back as an empty string, an empty list or
 * no value rather than as errors.
 */
#include "platform/Process.h"

#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/FileSystem.h"

namespace vrtf::platform {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating null, so the returned length n bounds the string; a failure
  // (-1) or a zero length gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  std::string all;
  if (!ReadWholeFile("/proc/self/cmdline", all)) return args;
  size_t start = 0;
  bool first = true;
  while (start < all.size()) {
    // Arguments are separated by null bytes and the first one, the program name, is skipped:
    // "prog\0-a\0x\0" (size 10) yields "-a" from 5 to 7 and "x" from 8 to 9.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (!first) args.push_back(all.substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return args;
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; trailing slashes are then trimmed, but a lone "/"
  // is kept.
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // relative values are to be ignored
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // With HOME unset or empty, the password entry for the real user id supplies the home
    // directory.
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || !*home) return TemporaryFolder();
  return JoinPath(JoinPath(home, ".local"), "share");
}

std::string ThisModulePath() {
  Dl_info info{};
  // dladdr on this function's own address names the executable or shared library it was loaded
  // from; realpath resolves links, and when that fails the name as loaded is returned.
  if (dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) == 0 || !info.dli_fname) return "";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

// exit() leaves every thread running while static destructors run.
bool ProcessEnding() { return false; }

}  // namespace vrtf::platform
