#pragma once
// A top-level window holding an embedded web browser and a wait text over it. Every member,
// including creation and destruction, is used on the UI thread (UiThread.h); every event arrives
// there too. On Linux the window itself is shown by the window program (WindowProgram.h).
//
// The page sees window.chrome.webview.postMessage(value): the value's JSON text reaches
// WebMessageReceived.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vrtf::platform {

class BrowserWindowEvents {
 public:
  virtual ~BrowserWindowEvents() = default;
  // The window became the active one (its first showing included).
  virtual void Activated() = 0;
  // Completes CreateBrowser; 0 when the browser is ready, otherwise a failure code.
  virtual void BrowserCreated(int32_t aResult) = 0;
  virtual void NavigationStarting() = 0;
  // aWebErrorStatus follows the numbering documented in docs/integrator-reference.md ("The issuing
  // window"); 0 on success.
  virtual void NavigationCompleted(bool aIsSuccess, int32_t aWebErrorStatus) = 0;
  // aMessage is the JSON text of what the page posted; aReadError is set instead when the page's
  // message could not be read as text.
  virtual void WebMessageReceived(const std::string& aMessage, const std::string& aReadError) = 0;
  // The user asked to close the window; true lets it close.
  virtual bool CloseQuery() = 0;
  virtual void Hidden() = 0;
  // The application is ending the window (TerminateBrowserWindows): it should close at once.
  virtual void TerminateRequested() = 0;
  // The window is gone without being closed (the process showing it ended); aReason says how.
  virtual void WindowLost(const std::string& aReason) = 0;
};

// Raised by CreateBrowser when the browser engine itself cannot be loaded.
class BrowserEngineMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The message box text for a missing engine: which engine, and where to get it.
std::string BrowserEngineMissingText();

struct BrowserWindowSettings {
  std::string Caption;
  int ClientWidth = 800;
  int ClientHeight = 600;
  std::string LabelText;
  std::string LabelFont;  // Pango form, e.g. "Tahoma 18"
  // The browser's own data (storage, cache); created when missing.
  std::string DataFolder;
};

class BrowserWindow {
 public:
  // Creates the window, not yet shown. Where windows cannot be shown (no display) the window stays
  // invisible, Show only reports the activation, and CreateBrowser raises the reason.
  static std::unique_ptr<BrowserWindow> Create(const BrowserWindowSettings& aSettings, BrowserWindowEvents& aEvents);
  // Closes the window; the browser's helper processes end with it.
  virtual ~BrowserWindow() = default;

  // Shows the window centred on the screen with the wait text; Activated follows.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetLabelText(const std::string& aText) = 0;
  virtual void SetWaitCursor(bool aWait) = 0;
  // The browser fills the window and the wait text goes.
  virtual void ShowBrowser() = 0;
  // Asks for the browser; BrowserCreated follows from the event loop. Raises when it cannot even be
  // asked for (no display, data folder not usable).
  virtual void CreateBrowser() = 0;
  virtual void Navigate(const std::string& aUrl) = 0;
  // Runs a script in the page and does not wait for it; its result is dropped.
  virtual void ExecuteScript(const std::string& aScript) = 0;
  // Lets the events already queued for the window be handled first.
  virtual void ProcessPendingEvents() = 0;

 protected:
  BrowserWindow() = default;
};

// Ends every open browser window without asking (the application's terminate request).
void TerminateBrowserWindows();
// For tests: asks every open browser window to close, as the window's close button does.
void RequestCloseOfBrowserWindows();
// For tests: the next browser creation completes with this code instead of creating a browser
// (the code travels to the window program with the creation).
void FailNextBrowserCreation(int32_t aResult);

}  // namespace vrtf::platform
