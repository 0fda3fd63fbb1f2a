#pragma once
// What the desktop facilities share with the UI thread and the window program's channel. Only for
// src/platform/posix.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace vrtf::platform {

// Runs a callback of the UI thread: an error that escapes goes to the UI error handler. Counts how
// deeply callbacks are nested (message boxes and event processing run nested loops).
void RunUiCallback(const std::function<void()>& aCallback);
// 0 outside any callback, 1 in a callback run by the main loop, more inside nested loops.
int UiCallbackDepth();
// True when windows can be shown.
bool EnsureWindowing();
// UI thread: turns the loop (queued work, timers, the window program's events) until aDone holds,
// or, with aTimeoutMs >= 0, until that time is up. True when aDone held.
bool RunUiLoopUntil(const std::function<bool()>& aDone, int aTimeoutMs = -1);

// The channel to the window program (WindowChannel.cpp); all UI thread only.
int WindowChannelFd();
void ReadWindowChannel();
void CloseWindowChannel();
// Closes the channel and frees its state; only once the UI thread has stopped.
void ReleaseWindowChannel();
// Starts the program when it is not running; empty when it runs, otherwise why it cannot.
std::string StartWindowProgram();
// The last start failed because the program's own libraries (GTK, WebKitGTK) could not be loaded.
bool WindowProgramLacksLibraries();
// The program's answer on windowing: empty when it has a display.
std::string WindowProgramDisplayProblem();
// Sends aMessage; false when the program is not running (or just went).
bool SendToWindowProgram(const nlohmann::json& aMessage);
// Sends aMessage with a fresh "id" and waits, at most aTimeoutMs, for the program's reply with that
// id; null when none came.
nlohmann::json AskWindowProgram(nlohmann::json aMessage, int aTimeoutMs = 10000);
// Every object shown by the program has an id; its events, and {"t":"gone","reason":...} when the
// program ends, reach its handler on the UI thread.
using WindowEventHandler = std::function<void(const nlohmann::json&)>;
uint64_t AddWindowObject(WindowEventHandler aHandler);
void RemoveWindowObject(uint64_t aId);

}  // namespace vrtf::platform

namespace vrtf::platform {
// The id of the most recently opened browser window that is shown, 0 when none is.
uint64_t TopBrowserWindowId();
}  // namespace vrtf::platform
