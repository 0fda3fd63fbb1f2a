#pragma once
// Facts about the host process.
#include <optional>
#include <string>
#include <vector>

namespace vrtf::platform {

// Full path of the program that loaded the library (not the library itself).
std::string ExecutablePath();
// The host's command-line arguments, the program name excluded.
std::vector<std::string> CommandLineArguments();
// The user's temporary folder, without a trailing separator.
std::string TemporaryFolder();
std::optional<std::string> GetEnvironment(const char* name);
// The user's folder for application data that stays: $XDG_DATA_HOME, else ~/.local/share; the
// temporary folder when there is no home at all.
std::string UserDataFolder();
// Full path of the file this library (the module holding this code) was loaded from.
std::string ThisModulePath();
// True once the process has begun to end and the library's own threads may be gone without having
// finished: Windows ends every other thread before the library's static destructors run. Elsewhere
// those threads keep running until exit, and this is false.
bool ProcessEnding();

}  // namespace vrtf::platform
