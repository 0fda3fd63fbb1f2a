#pragma once
// What the desktop parts of the Windows platform layer share with the UI thread.
#include <functional>

namespace vrtf::platform {

// Runs a callback of the UI thread: an error that escapes goes to the UI error handler. Counts how
// deeply callbacks are nested (message boxes run modal loops of their own).
void RunUiCallback(const std::function<void()>& aCallback);
// 0 outside any callback, 1 in a callback run by the message loop, more inside nested loops.
int UiCallbackDepth();

}  // namespace vrtf::platform
