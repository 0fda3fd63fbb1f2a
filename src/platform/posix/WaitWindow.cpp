// The wait window as a client of the window program, which draws and measures it.
#include "platform/WaitWindow.h"

#include <atomic>

#include "platform/UiThread.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

nlohmann::json LookMessage(const WaitWindowLook& aLook) {
  return {{"text", aLook.Text},         {"background", aLook.BackgroundColour}, {"colour", aLook.TextColour},
          {"width", aLook.ClientWidth}, {"height", aLook.ClientHeight},         {"points", aLook.FontPoints},
          {"bold", aLook.Bold}};
}

// Without the program nothing is drawn; the width is that of an average Latin face (0.6 em a
// character, bold a little wider), so the window's size stays sensible.
int EstimatedWidth(const std::string& aText, int aFontPoints, bool aBold) {
  size_t widest = 0, line = 0;
  for (unsigned char c : aText) {
    if (c == '\n') {
      line = 0;
      continue;
    }
    if ((c & 0xC0) != 0x80) ++line;
    if (line > widest) widest = line;
  }
  double pixelsPerPoint = 96.0 / 72.0;
  return static_cast<int>(widest * aFontPoints * pixelsPerPoint * (aBold ? 0.65 : 0.6));
}

class RemoteWaitWindow final : public WaitWindow {
 public:
  ~RemoteWaitWindow() override {
    if (fCreated) {
      RunOnUiThreadOutsideHandlers([this] {
        SendToWindowProgram({{"t", "wait.destroy"}, {"id", fId}});
        RemoveWindowObject(fId);
      });
    }
  }

  int TextWidth(const std::string& aText, int aFontPoints, bool aBold) override {
    int width = -1;
    RunOnUiThread([&] {
      if (!StartWindowProgram().empty()) return;
      nlohmann::json reply =
          AskWindowProgram({{"t", "wait.measure"}, {"text", aText}, {"points", aFontPoints}, {"bold", aBold}});
      if (reply.is_object()) width = reply.value("width", -1);
    });
    return width >= 0 ? width : EstimatedWidth(aText, aFontPoints, aBold);
  }

  void Show(const WaitWindowLook& aLook) override {
    RunOnUiThread([&] {
      if (!EnsureWindowing()) return;
      if (!fCreated) {
        fId = AddWindowObject([](const nlohmann::json&) {});
        fCreated = true;
      }
      nlohmann::json message = LookMessage(aLook);
      message["t"] = "wait.show";
      message["id"] = fId;
      SendToWindowProgram(message);
    });
  }

  void Hide() override {
    if (!fCreated) return;
    RunOnUiThread([this] { SendToWindowProgram({{"t", "wait.hide"}, {"id", fId}}); });
  }

 private:
  uint64_t fId = 0;  // UI thread only
  std::atomic<bool> fCreated{false};
};

}  // namespace

std::unique_ptr<WaitWindow> CreateWaitWindow() { return std::make_unique<RemoteWaitWindow>(); }

}  // namespace vrtf::platform
