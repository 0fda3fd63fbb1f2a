#pragma once
// The library's UI thread. Windows and message boxes belong to this one thread, which the library
// starts on first use and stops when it unloads; work from any other thread is handed to it. On
// Linux the desktop itself runs in the window program; this thread speaks to it and delivers its
// events, and runs no GLib loop.
#include <cstdint>
#include <functional>
#include <string>

namespace vrtf::platform {

// Queues aWork to run on the UI thread (starting it when needed) and returns at once.
void PostToUiThread(std::function<void()> aWork);
// Runs aWork on the UI thread and returns when it has run; runs it in place on the UI thread.
// An error raised by aWork reaches the caller.
void RunOnUiThread(const std::function<void()>& aWork);
bool IsUiThread();
// Like RunOnUiThread, but aWork runs only where no event handler of the UI thread is under way (a
// message box or a handler's own event processing runs nested loops): for tearing windows down.
void RunOnUiThreadOutsideHandlers(const std::function<void()>& aWork);
// Ends the UI thread and waits for it. Windows must be closed before. A later use starts it again.
void StopUiThread();

// Runs aWork on the UI thread once aMilliseconds have passed, unless CancelUiTimer comes first.
uint64_t StartUiTimer(int aMilliseconds, std::function<void()> aWork);
void CancelUiTimer(uint64_t aTimer);

// Empty when windows can be shown; otherwise why not (no display, the window program missing or
// not starting).
std::string WindowingUnavailableReason();

// Called with the message of every error that escapes work run on the UI thread (window events
// included); the work is abandoned and the thread goes on. Null: the error is dropped.
using UiErrorHandler = std::function<void(const std::string& aMessage)>;
void SetUiErrorHandler(UiErrorHandler aHandler);

}  // namespace vrtf::platform
