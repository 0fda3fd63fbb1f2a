/*
 * Implements BrowserWindow on Windows as a top-level window that shows a centred static label
 * until a WebView2 browser, created asynchronously, fills its client area. CreateBrowser loads the
 * loader library and asks for an environment. The environment handler then asks for a controller,
 * and the controller handler stores the controller and view, sizes them, registers the navigation
 * and web-message handlers, and reports BrowserCreated. Every notification to BrowserWindowEvents
 * goes through RunUiCallback. Each live window is listed in gOpenWindows, which the free functions
 * at the end read on the UI thread to find the top shown window or to ask every window to close or
 * terminate.
 */
#include "platform/BrowserWindow.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/UiThread.h"
#include "platform/win32/BrowserWindowRegistry.h"
#include "platform/win32/UiThreadInternal.h"
#include "platform/win32/WebView2Interfaces.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

using namespace webview2;

// Each constructor registers this class name again without checking the result, so a repeated
// registration fails quietly and the first one stays in use.
const wchar_t kWindowClass[] = L"VrtfBrowserWindow";
constexpr const wchar_t* kLoaderLibrary = L"WebView2Loader.dll";

class WindowsBrowserWindow;
// A window adds itself as the last step of its constructor and removes itself first in its
// destructor, so the list is in creation order with the newest at the back.
std::vector<WindowsBrowserWindow*> gOpenWindows;  // UI thread only
// Set by FailNextBrowserCreation. The next CreateBrowser swaps it back to 0 and reports the value
// instead of loading the runtime, so each setting affects one creation only.
std::atomic<int32_t> gNextCreationFailure{0};

// A COM callback object for one of the runtime's completion or event handler interfaces, calling
// a member function of the window. It answers QueryInterface for IUnknown and its own interface.
template <typename Interface, typename... Args>
class Callback final : public Interface {
 public:
  using Function = HRESULT (*)(WindowsBrowserWindow&, Args...);
  // The object starts with one reference, held by the code that creates it and released right
  // after handing the object to the runtime; any reference the runtime takes keeps the object
  // alive after that.
  Callback(WindowsBrowserWindow& aWindow, Function aFunction) : fWindow(aWindow), fFunction(aFunction) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aId, void** aObject) override {
    if (!aObject) return E_POINTER;
    // The runtime asks for the handler interface it was given; nothing else is offered.
    *aObject = static_cast<Interface*>(this);
    AddRef();
    (void)aId;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++fReferences; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is read into a local before a possible delete, so the returned value never comes
    // from the freed object.
    const ULONG left = --fReferences;
    if (left == 0) delete this;
    return left;
  }
  // fFunction is a plain function pointer, so only captureless lambdas or static members can be
  // used, as in ControllerCreated.
  HRESULT STDMETHODCALLTYPE Invoke(Args... aArgs) override { return fFunction(fWindow, aArgs...); }

 private:
  // Not owned: the callback does not keep the window alive.
  WindowsBrowserWindow& fWindow;
  Function fFunction;
  std::atomic<ULONG> fReferences{1};
};

// "Tahoma 18" -> face and points.
void ParseFont(const std::string& aFont, std::wstring& aFace, int& aPoints) {
  // The text after the last space is taken as the size. "Segoe UI 12" gives face "Segoe UI" and 12
  // points. "Tahoma" has no space and keeps the whole text with 18. For "Tahoma big", stoi throws
  // before aFace is reassigned, so the face is the whole text and the size is 18.
  const size_t space = aFont.find_last_of(' ');
  aPoints = 18;
  aFace = Widen(aFont);
  if (space == std::string::npos) return;
  try {
    aPoints = std::stoi(aFont.substr(space + 1));
    aFace = Widen(aFont.substr(0, space));
  } catch (...) {
  }
}

class WindowsBrowserWindow final : public BrowserWindow {
 public:
  // The window is created with this as its creation parameter, so WindowProc can attach the object
  // during WM_NCCREATE, before CreateWindowExW returns.
  WindowsBrowserWindow(const BrowserWindowSettings& aSettings, BrowserWindowEvents& aEvents)
      : fSettings(aSettings), fEvents(aEvents) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    // Grows the requested client size to the outer frame size of an overlapped window without a
    // menu, so the client area comes out at ClientWidth by ClientHeight.
    RECT frame{0, 0, aSettings.ClientWidth, aSettings.ClientHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    fWindow = CreateWindowExW(0, kWindowClass, Widen(aSettings.Caption).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              windowClass.hInstance, this);
    // Thrown before the object is listed in gOpenWindows; no destructor runs for a partly built
    // object, and nothing has been allocated yet.
    if (!fWindow) throw std::runtime_error("cannot create the window: " + WindowsErrorText(GetLastError()));
    std::wstring face;
    int points = 18;
    ParseFont(aSettings.LabelFont, face, points);
    HDC dc = GetDC(fWindow);
    // A negative height asks for the character height in pixels at the screen's vertical DPI. For
    // example, 18 points at 96 DPI gives -MulDiv(18, 96, 72) = -24.
    fFont = CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                        face.c_str());
    ReleaseDC(fWindow, dc);
    // The label starts at the full client size; FitBrowser, run on WM_SIZE, later moves it to a
    // 40-pixel strip.
    fLabel = CreateWindowExW(0, L"STATIC", Widen(aSettings.LabelText).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0,
                             aSettings.ClientWidth, aSettings.ClientHeight, fWindow, nullptr, windowClass.hInstance,
                             nullptr);
    // Without the created font, the label keeps the system's default font.
    if (fLabel && fFont) SendMessageW(fLabel, WM_SETFONT, reinterpret_cast<WPARAM>(fFont), TRUE);
    // Listed only after every step that can throw has passed.
    gOpenWindows.push_back(this);
  }

  // The window is unlisted first, so the registry functions never reach a half-destroyed object.
  // The view is released before the controller is closed. GWLP_USERDATA is cleared before
  // DestroyWindow, so messages sent during destruction go to DefWindowProc instead of this object.
  // The loader library is freed last, after every runtime object is released.
  ~WindowsBrowserWindow() override {
    gOpenWindows.erase(std::remove(gOpenWindows.begin(), gOpenWindows.end(), this), gOpenWindows.end());
    if (fView) fView->Release();
    if (fController) {
      fController->Close();
      fController->Release();
    }
    if (fWindow) {
      SetWindowLongPtrW(fWindow, GWLP_USERDATA, 0);
      DestroyWindow(fWindow);
    }
    if (fFont) DeleteObject(fFont);
    if (fLoader) FreeLibrary(fLoader);
  }

  // fShown makes ShownWindow, and so TopBrowserWindow, return this window.
  void Show() override {
    fShown = true;
    ShowWindow(fWindow, SW_SHOWNORMAL);
    SetForegroundWindow(fWindow);
    ApplyCursor();
    // The first activation is reported at once, as on every desktop; later ones follow the focus.
    RunUiCallback([this] { fEvents.Activated(); });
  }

  // Hidden is reported at most once per window, even if Show and Hide alternate.
  void Hide() override {
    fShown = false;
    ShowWindow(fWindow, SW_HIDE);
    ReportHidden();
  }

  void SetLabelText(const std::string& aText) override {
    // The text is kept in the settings copy as well as on the label.
    fSettings.LabelText = aText;
    if (fLabel) SetWindowTextW(fLabel, Widen(aText).c_str());
  }

  void SetWaitCursor(bool aWait) override {
    fWaitCursor = aWait;
    ApplyCursor();
  }

  // Before the controller exists, this only hides the label; the browser does not appear later by
  // itself.
  void ShowBrowser() override {
    if (fLabel) ShowWindow(fLabel, SW_HIDE);
    if (fController) {
      fController->put_IsVisible(TRUE);
      fController->MoveFocus(0);
    }
  }

  // Loads the runtime's loader and asks for an environment; BrowserCreated follows. A loader that
  // is missing, or a request it refuses, fails here with the system's reason.
  void CreateBrowser() override {
    std::string error;
    // The data folder must exist before the environment is asked for; failure throws with
    // CreateFolders' reason.
    if (!CreateFolders(fSettings.DataFolder, &error)) throw std::runtime_error(error);
    // An injected failure is posted, so BrowserCreated arrives after CreateBrowser returns, as a
    // real asynchronous result would.
    if (const int32_t injected = gNextCreationFailure.exchange(0); injected != 0) {
      PostToUiThread([this, injected] { RunUiCallback([this, injected] { fEvents.BrowserCreated(injected); }); });
      return;
    }
    // The loader is loaded once per window and freed in the destructor; after a failed load, a
    // later call tries again.
    if (!fLoader) fLoader = LoadLibraryW(kLoaderLibrary);
    if (!fLoader) throw BrowserEngineMissing("WebView2Loader.dll: " + WindowsErrorText(GetLastError()));
    auto create = reinterpret_cast<CreateEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(fLoader, kCreateEnvironmentExport)));
    if (!create) throw BrowserEngineMissing(std::string("WebView2Loader.dll has no ") + kCreateEnvironmentExport);
    // Released right after create: if the runtime took its own reference, the handler lives on; if
    // not, it is freed here.
    auto* handler = new Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                 ICoreWebView2Environment*>(*this, &EnvironmentCreated);
    const HRESULT result = create(nullptr, Widen(fSettings.DataFolder).c_str(), nullptr, handler);
    handler->Release();
    // For example, E_FAIL gives "HRESULT 0x80004005".
    if (FAILED(result)) throw std::runtime_error("HRESULT 0x" + Hex(result));
  }

  // Ignored until ControllerCreated has stored the view.
  void Navigate(const std::string& aUrl) override {
    if (fView) fView->Navigate(Widen(aUrl).c_str());
  }

  // No completion handler is given, so the script's result and errors are not observed.
  void ExecuteScript(const std::string& aScript) override {
    if (fView) fView->ExecuteScript(Widen(aScript).c_str(), nullptr);
  }

  void ProcessPendingEvents() override {
    MSG message;
    // At most 200 messages per call, so a steady stream cannot hold the caller. The null filter
    // takes messages for every window of this thread.
    for (int i = 0; i < 200 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // Posted rather than acted on directly, so the close goes through CloseQuery in WindowProc just
  // like a user's close.
  void RequestClose() { PostMessageW(fWindow, WM_CLOSE, 0, 0); }

  void Terminate() {
    RunUiCallback([this] { fEvents.TerminateRequested(); });
  }

  // Null while hidden, so TopBrowserWindow skips this window.
  HWND ShownWindow() const { return fShown ? fWindow : nullptr; }

 private:
  static std::string Hex(HRESULT aResult) {
    char text[16];
    // Eight uppercase hex digits plus the terminator fit in 16 bytes; E_FAIL gives "80004005".
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(aResult));
    return text;
  }

  // Every failure is reported through BrowserCreated, and S_OK goes back to the runtime either
  // way. A success code with a null environment is reported as E_FAIL.
  static HRESULT EnvironmentCreated(WindowsBrowserWindow& aSelf, HRESULT aResult, ICoreWebView2Environment* aEnvironment) {
    if (FAILED(aResult) || !aEnvironment) {
      aSelf.ReportCreated(FAILED(aResult) ? aResult : E_FAIL);
      return S_OK;
    }
    auto* handler = new Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                 ICoreWebView2Controller*>(aSelf, &ControllerCreated);
    // The browser is hosted in this window.
    const HRESULT result = aEnvironment->CreateCoreWebView2Controller(aSelf.fWindow, handler);
    handler->Release();
    // If the request fails at once, the handler will not be called, so the failure is reported
    // here.
    if (FAILED(result)) aSelf.ReportCreated(result);
    return S_OK;
  }

  static HRESULT ControllerCreated(WindowsBrowserWindow& aSelf, HRESULT aResult, ICoreWebView2Controller* aController) {
    if (FAILED(aResult) || !aController) {
      aSelf.ReportCreated(FAILED(aResult) ? aResult : E_FAIL);
      return S_OK;
    }
    // The argument stays the runtime's, so a reference is added. It is stored before
    // get_CoreWebView2 is tried, so the destructor closes and releases it even when that call
    // fails.
    aController->AddRef();
    aSelf.fController = aController;
    // The view comes back with a reference that the destructor releases.
    if (FAILED(aController->get_CoreWebView2(&aSelf.fView)) || !aSelf.fView) {
      aSelf.ReportCreated(E_NOINTERFACE);
      return S_OK;
    }
    // The controller did not exist at earlier WM_SIZE messages, so it is sized here once.
    aSelf.FitBrowser();
    // A single token is reused for all three registrations and never kept, so no handler is
    // removed by token.
    EventRegistrationToken token{};
    auto* starting = new Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, IUnknown*>(
        aSelf, [](WindowsBrowserWindow& aWindow, ICoreWebView2*, IUnknown*) -> HRESULT {
          // Captured by reference, as at WM_CLOSE, where the result is read right after
          // RunUiCallback returns.
          RunUiCallback([&] { aWindow.fEvents.NavigationStarting(); });
          return S_OK;
        });
    aSelf.fView->add_NavigationStarting(starting, &token);
    starting->Release();
    auto* completed = new Callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationCompletedEventArgs*>(
        aSelf, [](WindowsBrowserWindow& aWindow, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* aArgs) -> HRESULT {
          // With null arguments, the event reports failure with status 0.
          BOOL success = FALSE;
          int32_t status = 0;
          if (aArgs) {
            aArgs->get_IsSuccess(&success);
            aArgs->get_WebErrorStatus(&status);
          }
          RunUiCallback([&] { aWindow.fEvents.NavigationCompleted(success != FALSE, status); });
          return S_OK;
        });
    aSelf.fView->add_NavigationCompleted(completed, &token);
    completed->Release();
    auto* message = new Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>(
        aSelf, [](WindowsBrowserWindow& aWindow, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* aArgs) -> HRESULT {
          // The page posts objects; their JSON text is what the window reads.
          LPWSTR json = nullptr;
          std::string text, readError;
          // Any failure leaves text empty and sets readError, so the event gets either text or a
          // reason.
          if (!aArgs || FAILED(aArgs->get_WebMessageAsJson(&json)) || !json) readError = "the page's message is not text";
          else text = Narrow(json);
          // The string is allocated by the runtime for the caller and freed here, after it has
          // been converted.
          if (json) CoTaskMemFree(json);
          RunUiCallback([&] { aWindow.fEvents.WebMessageReceived(text, readError); });
          return S_OK;
        });
    aSelf.fView->add_WebMessageReceived(message, &token);
    message->Release();
    // Success is reported only after all three handlers are registered, so navigations started
    // from BrowserCreated are seen.
    aSelf.ReportCreated(S_OK);
    return S_OK;
  }

  void ReportCreated(HRESULT aResult) {
    RunUiCallback([this, aResult] { fEvents.BrowserCreated(static_cast<int32_t>(aResult)); });
  }

  void ReportHidden() {
    // The flag is never reset, so the event fires once per window.
    if (fHiddenReported) return;
    fHiddenReported = true;
    RunUiCallback([this] { fEvents.Hidden(); });
  }

  void FitBrowser() {
    RECT client;
    GetClientRect(fWindow, &client);
    if (fController) fController->put_Bounds(client);
    // The label becomes a 40-pixel strip centred vertically: with a client area 600 high, its top
    // is at 280.
    if (fLabel) MoveWindow(fLabel, 0, client.bottom / 2 - 20, client.right, 40, TRUE);
  }

  // Both are shared system cursors, so nothing is freed.
  void ApplyCursor() { SetCursor(LoadCursorW(nullptr, fWaitCursor ? IDC_WAIT : IDC_ARROW)); }

  static LRESULT CALLBACK WindowProc(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
    // The object pointer from CreateWindowExW is attached at the first message that carries it;
    // messages before that find userdata 0 and go to DefWindowProc.
    if (aMessage == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(aLParam);
      SetWindowLongPtrW(aWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowsBrowserWindow*>(GetWindowLongPtrW(aWindow, GWLP_USERDATA));
    if (!self) return DefWindowProcW(aWindow, aMessage, aWParam, aLParam);
    switch (aMessage) {
      case WM_SIZE:
        self->FitBrowser();
        return 0;
      case WM_SETCURSOR:
        // Only over the client area, so the frame keeps its resize cursors.
        if (self->fWaitCursor && LOWORD(aLParam) == HTCLIENT) {
          self->ApplyCursor();
          return TRUE;
        }
        break;
      case WM_ACTIVATE:
        // Show reports the first activation itself, so activations are reported here only after
        // the window has lost focus once; fLostFocus is never cleared.
        if (LOWORD(aWParam) != WA_INACTIVE && self->fLostFocus) RunUiCallback([self] { self->fEvents.Activated(); });
        if (LOWORD(aWParam) == WA_INACTIVE) self->fLostFocus = true;
        break;
      case WM_CLOSE: {
        bool mayClose = false;
        // CloseQuery decides whether to close. Agreeing only hides the window, and returning 0
        // keeps DefWindowProc from destroying it, so the object lives until its owner deletes it.
        RunUiCallback([&] { mayClose = self->fEvents.CloseQuery(); });
        if (mayClose) self->Hide();
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(aWindow, aMessage, aWParam, aLParam);
  }

  // A copy; SetLabelText keeps LabelText in it current.
  BrowserWindowSettings fSettings;
  // Not owned; every event is delivered through it via RunUiCallback.
  BrowserWindowEvents& fEvents;
  HWND fWindow = nullptr;
  HWND fLabel = nullptr;
  HFONT fFont = nullptr;
  HMODULE fLoader = nullptr;
  // Holds a reference taken in ControllerCreated; closed and released in the destructor.
  ICoreWebView2Controller* fController = nullptr;
  // Holds the reference from get_CoreWebView2; released in the destructor.
  ICoreWebView2* fView = nullptr;
  bool fShown = false;
  bool fHiddenReported = false;
  bool fWaitCursor = false;
  bool fLostFocus = false;
};

}  // namespace

std::unique_ptr<BrowserWindow> BrowserWindow::Create(const BrowserWindowSettings& aSettings,
                                                     BrowserWindowEvents& aEvents) {
  return std::make_unique<WindowsBrowserWindow>(aSettings, aEvents);
}

HWND TopBrowserWindow() {
  // Searches from the newest window back, returning the first one that is shown.
  for (auto it = gOpenWindows.rbegin(); it != gOpenWindows.rend(); ++it) {
    if (HWND window = (*it)->ShownWindow()) return window;
  }
  return nullptr;
}

void RequestCloseOfBrowserWindows() {
  PostToUiThread([] {
    // The loop runs over a copy, and each pointer is checked again in the live list, because a
    // handler may destroy windows and unlist them mid-loop.
    std::vector<WindowsBrowserWindow*> windows = gOpenWindows;
    for (WindowsBrowserWindow* window : windows) {
      if (std::find(gOpenWindows.begin(), gOpenWindows.end(), window) != gOpenWindows.end()) window->RequestClose();
    }
  });
}

void TerminateBrowserWindows() {
  PostToUiThread([] {
    std::vector<WindowsBrowserWindow*> windows = gOpenWindows;
    for (WindowsBrowserWindow* window : windows) {
      if (std::find(gOpenWindows.begin(), gOpenWindows.end(), window) != gOpenWindows.end()) window->Terminate();
    }
  });
}

// Atomic, so it can be set from any thread; it is consumed by the next CreateBrowser.
void FailNextBrowserCreation(int32_t aResult) { gNextCreationFailure = aResult; }

// The Italian message shown when the browser engine cannot be loaded.
std::string BrowserEngineMissingText() {
  return "Edge WebView2 non disponibile.\n"
         "Assicurati che Microsoft Edge WebView2 Runtime sia installato.\n"
         "\n"
         "Download: https://developer.microsoft.com/microsoft-edge/webview2/";
}

}  // namespace vrtf::platform
