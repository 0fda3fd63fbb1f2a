#pragma once
// The window program (vrtf-window) in which the desktop facilities run on Linux: the library
// starts it on first use, or ahead of time with PrepareWindows, and it ends with the library, the
// host process or its channel.
#include <string>
#include <vector>

namespace vrtf::platform {

// Starts the program, with a browser ready behind a hidden window, when none runs; returns at
// once. aBrowserDataFolder is the browser's data folder the windows will ask for.
void PrepareWindows(const std::string& aBrowserDataFolder);
// Where the program is looked for, in order: VRTF_WINDOW_PROGRAM when set; otherwise beside this
// library, then the install's libexec folder.
std::vector<std::string> WindowProgramPlaces();
// For tests and benchmarks: the running program's process id, 0 when none runs.
int WindowProgramProcessId();
// For tests: what the program shows, as JSON text (docs/window-protocol.md, "describe").
std::string DescribeDesktop();

}  // namespace vrtf::platform
