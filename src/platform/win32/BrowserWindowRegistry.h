#pragma once
// The browser windows that are open, for the message boxes' placement. UI thread only.
#include <windows.h>

namespace vrtf::platform {

// The most recently opened browser window that is still open and shown, or null.
HWND TopBrowserWindow();

}  // namespace vrtf::platform
