#pragma once
// What the GTK parts of the platform layer share with the UI thread. Only for src/platform/posix.
#include <functional>

namespace vrtf::platform {

// Runs a callback of the UI thread: an error that escapes goes to the UI error handler. Counts how
// deeply callbacks are nested (message boxes and event processing run nested loops).
void RunUiCallback(const std::function<void()>& aCallback);
// 0 outside any callback, 1 in a callback run by the main loop, more inside nested loops.
int UiCallbackDepth();
// True when GTK has a display on this (the UI) thread; initialises GTK on first use.
bool EnsureWindowing();

}  // namespace vrtf::platform
