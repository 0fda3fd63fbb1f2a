#pragma once
// The small "please wait" window: borderless, always on top, centred on the screen, one centred
// label. The look is decided by the caller (base/Wait.h); the platform draws it.
#include <cstdint>
#include <memory>
#include <string>

namespace vrtf::platform {

struct WaitWindowLook {
  std::string Text;                // one line, or two separated by "\n"
  uint32_t BackgroundColour = 0;   // 0x00BBGGRR
  uint32_t TextColour = 0;         // 0x00BBGGRR
  int ClientWidth = 0;             // pixels
  int ClientHeight = 0;
  int FontPoints = 0;
  bool Bold = false;
};

class WaitWindow {
 public:
  virtual ~WaitWindow() = default;
  // Width in pixels of the label that shows aText in this font.
  virtual int TextWidth(const std::string& aText, int aFontPoints, bool aBold) = 0;
  virtual void Show(const WaitWindowLook& aLook) = 0;
  virtual void Hide() = 0;
};

// The system's wait window. It lives on the UI thread and may be used from any thread. Without a
// display it measures text all the same and shows nothing.
std::unique_ptr<WaitWindow> CreateWaitWindow();

}  // namespace vrtf::platform
