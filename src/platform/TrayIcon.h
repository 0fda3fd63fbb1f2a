#pragma once
// An icon in the desktop's notification area with a tool tip. It lives on the UI thread and may be
// used from any thread; without a display nothing is shown.
#include <memory>
#include <string>

namespace vrtf::platform {

struct TrayIconData {
  std::string Tip;
  std::string IconName = "dialog-information";  // a name from the desktop's icon theme
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void Show(const TrayIconData& aData) = 0;
  virtual void Remove() = 0;
  // What the desktop was given: the tip of the icon on show, empty when none is shown.
  virtual std::string ShownTip() = 0;
};

std::unique_ptr<TrayIcon> CreateTrayIcon();

}  // namespace vrtf::platform
