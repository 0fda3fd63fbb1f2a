#pragma once
// The wait window of the application object: a short "please wait" text in the application's
// language on a small dark-blue window. Without a platform window it only keeps its state.
#include <memory>
#include <string>

#include "platform/WaitWindow.h"

namespace vrtf {

class tVR_Wait {
 public:
  static constexpr uint32_t kBackgroundColour = 7674124;  // dark blue, 0x00BBGGRR
  static constexpr uint32_t kTextColour = 0xFFFFFF;
  static constexpr int kClientWidth = 100;
  static constexpr int kClientHeight = 50;
  static constexpr int kFontPoints = 10;

  explicit tVR_Wait(std::unique_ptr<platform::WaitWindow> aWindow = nullptr);

  // "Wait please ..." and its translations; any language without one gets the Italian text.
  static std::string WaitText(const std::string& aLanguage);
  // The look for a language and an optional second line; the client width is 1.3 times the
  // label's width when the window can measure it.
  platform::WaitWindowLook Look(const std::string& aLanguage, const std::string& aSecondLine = "") const;

  // The platform window that draws it; a shown window moves to the new one.
  void SetWindow(std::unique_ptr<platform::WaitWindow> aWindow);

  void Start(const std::string& aLanguage, const std::string& aSecondLine = "");
  void Stop();
  bool Shown() const { return fShown; }

  // Hides a shown window until Resume (a message box is up meanwhile).
  void Suspend();
  void Resume();

 private:
  std::unique_ptr<platform::WaitWindow> fWindow;
  platform::WaitWindowLook fLook;
  bool fShown = false;
  bool fSuspended = false;
};

// Keeps a shown wait window out of the way while it lives (a message is up meanwhile).
class tVR_WaitAside {
 public:
  explicit tVR_WaitAside(tVR_Wait* aWait) : fWait(aWait) {
    if (fWait) fWait->Suspend();
  }
  ~tVR_WaitAside() {
    if (fWait) fWait->Resume();
  }
  tVR_WaitAside(const tVR_WaitAside&) = delete;
  tVR_WaitAside& operator=(const tVR_WaitAside&) = delete;

 private:
  tVR_Wait* fWait;
};

}  // namespace vrtf
