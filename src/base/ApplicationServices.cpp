// The application object's general services: messages by language, timers, the tray icon, the
// single-instance lock.
#include "base/Application.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace vrtf {
namespace {

// Whole milliseconds, truncated, measured on the steady clock so that changes of the wall clock do
// not affect timers.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point aStart) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - aStart).count();
}

}  // namespace

std::string tVR_Application::Message(const std::string& aKey, const std::vector<std::string>& aArguments) const {
  return fMessages.Message(aKey, fLanguage, fDefaultLanguage, aArguments);
}

void tVR_Application::StartTimer() { fTimers.push_back(std::chrono::steady_clock::now()); }

// Timers nest: each StopTimer answers the most recent StartTimer not yet stopped.
int64_t tVR_Application::StopTimer() {
  if (fTimers.empty()) return 0;
  int64_t elapsed = MillisecondsSince(fTimers.back());
  fTimers.pop_back();
  return elapsed;
}

int64_t tVR_Application::GetTimerValue() const { return fTimers.empty() ? 0 : MillisecondsSince(fTimers.back()); }

void tVR_Application::SetNotifyIcon(bool aValue) {
  if (!aValue) {
    // Remove is called only when the icon has been made and is shown, so turning off an icon that
    // was never shown does nothing.
    if (fTrayIcon && fNotifyIcon) fTrayIcon->Remove();
    fNotifyIcon = false;
    return;
  }
  if (!fTrayIcon) fTrayIcon = platform::CreateTrayIcon();
  // The description fills a copy, so IconData keeps its empty tip and a later show picks up the
  // current description.
  platform::TrayIconData data = fIconData;
  if (data.Tip.empty()) data.Tip = fInfo.Description;
  fTrayIcon->Show(data);
  fNotifyIcon = true;
}

bool tVR_Application::SetSingleInstance(bool aValue) {
  if (!aValue) {
    fSingleInstance.Release();
    return true;
  }
  // Entering twice keeps the lock already held instead of taking it again.
  if (fSingleInstance.Held()) return true;
  std::string name = platform::StripExtension(platform::FileNameOf(platform::ExecutablePath()));
  if (fSingleInstance.Acquire(name)) return true;
  ReportMessage(tVR_MessageType::let_error, "Impossible to enter single instance mode.");
  return false;
}

}  // namespace vrtf
