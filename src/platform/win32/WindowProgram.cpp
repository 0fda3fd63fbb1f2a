#include "platform/WindowProgram.h"

#include "platform/UiThread.h"

namespace vrtf::platform {

// On Windows the windows belong to the library's own UI thread, in the host's process: getting
// ready is starting that thread, so that the first window does not wait for it.
void PrepareWindows(const std::string& /*aBrowserDataFolder*/) {
  PostToUiThread([] {});
}

}  // namespace vrtf::platform
