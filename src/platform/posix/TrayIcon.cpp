// The tray icon as a client of the window program, which puts it in the notification area.
#include "platform/TrayIcon.h"

#include <atomic>

#include "platform/UiThread.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

// Every call hops to the UI thread, where fId is kept; fCreated is atomic so the calling thread
// can test it directly.
class RemoteTrayIcon final : public TrayIcon {
 public:
  ~RemoteTrayIcon() override {
    // RunOnUiThreadOutsideHandlers waits for Destroy to finish, so this object is still alive
    // while it runs.
    if (fCreated) RunOnUiThreadOutsideHandlers([this] { Destroy(); });
  }

  void Show(const TrayIconData& aData) override {
    RunOnUiThread([&] {
      // Without windowing Show does nothing.
      if (!EnsureWindowing()) return;
      if (!fCreated) {
        // The object is registered with a handler that ignores messages; only its id is used.
        fId = AddWindowObject([](const nlohmann::json&) {});
        fCreated = true;
      }
      SendToWindowProgram({{"t", "tray.show"}, {"id", fId}, {"tip", aData.Tip}, {"icon", aData.IconName}});
    });
  }

  void Remove() override {
    if (fCreated) RunOnUiThread([this] { Destroy(); });
  }

  std::string ShownTip() override {
    if (!fCreated) return "";
    std::string tip;
    RunOnUiThread([&] {
      nlohmann::json reply = AskWindowProgram({{"t", "tray.tip"}, {"icon", fId}});
      // A reply that is not an object leaves the tip empty.
      if (reply.is_object()) tip = reply.value("tip", "");
    });
    return tip;
  }

 private:
  void Destroy() {
    SendToWindowProgram({{"t", "tray.remove"}, {"id", fId}});
    RemoveWindowObject(fId);
    fCreated = false;
  }

  uint64_t fId = 0;  // UI thread only
  std::atomic<bool> fCreated{false};
};

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon() { return std::make_unique<RemoteTrayIcon>(); }

}  // namespace vrtf::platform
