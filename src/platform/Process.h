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

}  // namespace vrtf::platform
