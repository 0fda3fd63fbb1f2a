// The browser window as a client of the window program: every member sends a message, and the
// program's events come back to the window's handlers on the UI thread.
#include "platform/BrowserWindow.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/UiThread.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

// Result handed to the program with the next createBrowser request; exchange(0) lets only one
// creation carry it.
std::atomic<int32_t> gNextCreationFailure{0};

class RemoteBrowserWindow;
// Windows in creation order: each constructor appends, each destructor removes, and the free
// functions below walk it.
std::vector<RemoteBrowserWindow*> gOpenWindows;

// Creates aFolder and its parents, private to the user.
void MakeFolders(const std::string& aFolder) {
  // Creates each prefix ending before a slash, searching from 1 so a leading slash gives no empty
  // path: "/a/b" makes "/a", then "/a/b". A part that already exists is accepted.
  for (size_t slash = aFolder.find('/', 1);; slash = aFolder.find('/', slash + 1)) {
    std::string part = aFolder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create the browser data folder " + aFolder + ": " + std::strerror(errno));
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // EEXIST also comes from a non-folder of that name, so the result must be checked to be a
  // folder.
  if (stat(aFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("cannot create the browser data folder " + aFolder + ": " + std::strerror(ENOTDIR));
  }
}

class RemoteBrowserWindow final : public BrowserWindow {
 public:
  RemoteBrowserWindow(const BrowserWindowSettings& aSettings, BrowserWindowEvents& aEvents)
      : fSettings(aSettings), fEvents(aEvents) {
    // Decided once: a window made without windowing stays unavailable for its whole life and sends
    // nothing.
    fUnavailableReason = WindowingUnavailableReason();
    fEngineMissing = WindowProgramLacksLibraries();
    gOpenWindows.push_back(this);
    // The handler is registered before window.create goes out, so the program's events for this id
    // find it.
    fId = AddWindowObject([this](const nlohmann::json& aEvent) { Handle(aEvent); });
    if (!fUnavailableReason.empty()) return;
    Send({{"t", "window.create"},
          {"caption", fSettings.Caption},
          {"width", fSettings.ClientWidth},
          {"height", fSettings.ClientHeight},
          {"label", fSettings.LabelText},
          {"font", fSettings.LabelFont}});
  }

  ~RemoteBrowserWindow() override {
    gOpenWindows.erase(std::remove(gOpenWindows.begin(), gOpenWindows.end(), this), gOpenWindows.end());
    RemoveWindowObject(fId);
    // No destroy message when the program never had this window or is already gone.
    if (fUnavailableReason.empty() && !fLost) Send({{"t", "window.destroy"}});
  }

  void Show() override {
    if (Live()) {
      fShown = true;
      Send({{"t", "window.show"}});
    }
    // The first activation is reported at once, whether or not a window manager hands the window
    // the focus; later ones follow the focus.
    RunUiCallback([this] { fEvents.Activated(); });
  }

  void Hide() override {
    // Without a live window, Hidden is reported only on the first call.
    if (!Live()) {
      if (!fHiddenReported) {
        fHiddenReported = true;
        RunUiCallback([this] { fEvents.Hidden(); });
      }
      return;
    }
    fShown = false;
    Send({{"t", "window.hide"}});
  }

  void SetLabelText(const std::string& aText) override {
    fSettings.LabelText = aText;
    if (Live()) Send({{"t", "window.label"}, {"text", aText}});
  }

  void SetWaitCursor(bool aWait) override {
    if (Live()) Send({{"t", "window.cursor"}, {"wait", aWait}});
  }

  void ShowBrowser() override {
    if (Live()) Send({{"t", "window.showBrowser"}});
  }

  void CreateBrowser() override {
    // The missing-engine case raises its own exception type so callers can tell it from other
    // reasons.
    if (!fUnavailableReason.empty()) {
      if (fEngineMissing) throw BrowserEngineMissing(fUnavailableReason);
      throw std::runtime_error(fUnavailableReason);
    }
    if (fLost) throw std::runtime_error(fLostReason);
    // The folder is checked on every call, but only the first call asks the program for a browser.
    MakeFolders(fSettings.DataFolder);
    if (fBrowserAsked) return;
    fBrowserAsked = true;
    Send({{"t", "window.createBrowser"}, {"dataFolder", fSettings.DataFolder}, {"fail", gNextCreationFailure.exchange(0)}});
  }

  void Navigate(const std::string& aUrl) override {
    if (Live()) Send({{"t", "window.navigate"}, {"url", aUrl}});
  }

  void ExecuteScript(const std::string& aScript) override {
    if (Live()) Send({{"t", "window.script"}, {"script", aScript}});
  }

  void ProcessPendingEvents() override {
    // Events already sent by the program are read and handled; a bounded look, no wait.
    if (!Live()) return;
    nlohmann::json reply = AskWindowProgram({{"t", "sync"}}, 2000);
    (void)reply;
  }

  // A live window lets the program raise window.closeQuery, which Handle answers. Otherwise
  // CloseQuery is asked here, and a yes hides the window.
  void RequestClose() {
    if (Live()) {
      Send({{"t", "window.close"}});
      return;
    }
    bool mayClose = false;
    RunUiCallback([&] { mayClose = fEvents.CloseQuery(); });
    if (mayClose) Hide();
  }

  void Terminate() {
    RunUiCallback([this] { fEvents.TerminateRequested(); });
  }

  uint64_t Id() const { return fId; }
  bool Shown() const { return fShown && Live(); }

 private:
  // Live means the program has the window: windowing was available and no "gone" event has come.
  bool Live() const { return fUnavailableReason.empty() && !fLost; }

  // The id routes the message to this window in the program.
  void Send(nlohmann::json aMessage) {
    aMessage["id"] = fId;
    SendToWindowProgram(aMessage);
  }

  void Handle(const nlohmann::json& aEvent) {
    const std::string type = aEvent.value("t", "");
    if (type == "window.activated") {
      fEvents.Activated();
    } else if (type == "window.browserCreated") {
      fEvents.BrowserCreated(aEvent.value("result", int32_t{0}));
    } else if (type == "window.navigationStarting") {
      fEvents.NavigationStarting();
    } else if (type == "window.navigationCompleted") {
      fEvents.NavigationCompleted(aEvent.value("success", false), aEvent.value("status", int32_t{0}));
    } else if (type == "window.message") {
      fEvents.WebMessageReceived(aEvent.value("text", ""), aEvent.value("readError", ""));
    } else if (type == "window.closeQuery") {
      // A close the handlers allow only hides the window; it stays open.
      if (fEvents.CloseQuery()) Hide();
    } else if (type == "window.hidden") {
      fShown = false;
      fEvents.Hidden();
    } else if (type == "gone") {
      // A window that never reached a program has nothing to lose.
      if (fLost || !fUnavailableReason.empty()) return;
      fLost = true;
      fShown = false;
      // Lost windows keep this reason, and CreateBrowser raises it afterwards.
      fLostReason = aEvent.value("reason", "the window program ended");
      fEvents.WindowLost(fLostReason);
    }
  }

  BrowserWindowSettings fSettings;
  BrowserWindowEvents& fEvents;
  std::string fUnavailableReason;
  bool fEngineMissing = false;
  uint64_t fId = 0;
  bool fShown = false;
  bool fHiddenReported = false;
  bool fBrowserAsked = false;
  bool fLost = false;
  std::string fLostReason;
};

}  // namespace

std::unique_ptr<BrowserWindow> BrowserWindow::Create(const BrowserWindowSettings& aSettings,
                                                     BrowserWindowEvents& aEvents) {
  return std::make_unique<RemoteBrowserWindow>(aSettings, aEvents);
}

// The most recently opened browser window that is shown: message boxes go over it.
uint64_t TopBrowserWindowId() {
  // Walks backwards so the newest shown window wins; 0 when none is shown.
  for (auto it = gOpenWindows.rbegin(); it != gOpenWindows.rend(); ++it) {
    if ((*it)->Shown()) return (*it)->Id();
  }
  return 0;
}

void RequestCloseOfBrowserWindows() {
  PostToUiThread([] {
    // Iterates a copy and checks that each pointer is still listed, so a window removed by an
    // earlier callback in this loop is not touched.
    std::vector<RemoteBrowserWindow*> windows = gOpenWindows;
    for (RemoteBrowserWindow* window : windows) {
      if (std::find(gOpenWindows.begin(), gOpenWindows.end(), window) != gOpenWindows.end()) window->RequestClose();
    }
  });
}

void TerminateBrowserWindows() {
  PostToUiThread([] {
    // Same copy-and-check walk as above, for the terminate callback.
    std::vector<RemoteBrowserWindow*> windows = gOpenWindows;
    for (RemoteBrowserWindow* window : windows) {
      if (std::find(gOpenWindows.begin(), gOpenWindows.end(), window) != gOpenWindows.end()) window->Terminate();
    }
  });
}

// Taken and reset by the next CreateBrowser that sends a request.
void FailNextBrowserCreation(int32_t aResult) { gNextCreationFailure = aResult; }

std::string BrowserEngineMissingText() {
  return "WebKitGTK non disponibile.\n"
         "Assicurati che WebKitGTK sia installato (pacchetto Debian libwebkit2gtk-4.1-0).\n"
         "\n"
         "Download: https://packages.debian.org/bookworm/libwebkit2gtk-4.1-0";
}

}  // namespace vrtf::platform
