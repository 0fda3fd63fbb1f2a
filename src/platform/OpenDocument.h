#pragma once
// Opening a file with the desktop's default application.
#include <string>

namespace vrtf::platform {

// Starts the default application for the file and returns at once: the call never waits for the
// application, and a failure to start it is ignored.
void OpenDocument(const std::string& path);

}  // namespace vrtf::platform
