/*
 * Runs the tax-free issuing window: a browser window loads URL/ui, posts PostData to
 * URL/ui/integra through a hidden form built in script, then acts on the JSON events the page
 * sends back. ShowModal, called off the UI thread, posts OpenWindow to the UI thread and waits
 * until SignalClosed is reached from an OpenWindow failure, FormHide or WindowLost. The window's
 * events arrive through WebFormBrowserEvents, which drops the browser ones once fClosed is set.
 * CloseWith records the modal result and hides the window, and the Hidden event reaches FormHide,
 * which wakes the waiter. An EvtPdfPrint event stores the issued form's numbers, traveller data
 * and content in the form's properties before it closes with mrOk.
 */
#include "globalblue/WebForm.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <typeinfo>
#include <vector>

#include "base/Application.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "globalblue/Countries.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/IssueModel.h"
#include "globalblue/JSONUtils.h"
#include "globalblue/VoucherContent.h"
#include "io/SecretMask.h"
#include "platform/BrowserWindow.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/UiThread.h"
#include "platform/WindowProgram.h"

namespace vrtf {

using nlohmann::ordered_json;

namespace {

// Window layout; the label text stands only until FormActivate picks the text for Language.
constexpr const char* kCaption = "Global Blue Tax Free";
constexpr int kClientWidth = 1008;
constexpr int kClientHeight = 729;
constexpr const char* kLabelFont = "Tahoma 18";
constexpr const char* kInitialLabel = "Attendere prego...";

// Defines the page's bridge: JSB_SendEvent posts JSON.stringify of its argument, so bridge events
// arrive as a JSON string holding JSON text, which ReceiveEvent parses twice.
constexpr const char* kBridgeScript =
    "window.JSB_SendEvent = function(data) {   window.chrome.webview.postMessage(JSON.stringify(data)); };";
// Run before the POST so that nothing stored by an earlier issue in the shared browser data folder
// carries over.
constexpr const char* kStorageResetScript = "window.localStorage.clear();";
// Answers EvtIntegraConfirmedIssueResponse by sending EvtConfirmIssue back through the bridge,
// only when the bridge exists on the page.
constexpr const char* kConfirmIssueScript =
    "if (window.JSB_SendEvent) {   window.JSB_SendEvent({Type: \"EvtConfirmIssue\", Data: {}}); }";
// Wraps console.log, console.error and console.warn, and listens for page errors, so that each
// posts a {Type, Data: {message}} object to the host; each wrapped call still runs the original
// console function.
constexpr const char* kConsoleHooksScript =
    "(function() {"
    " var post = function(type, data) { window.chrome.webview.postMessage(JSON.stringify({Type: type, Data: data})); };"
    " var hook = function(original, type) {"
    "  return function() {"
    "   var msg = Array.prototype.slice.call(arguments).join(' ');"
    "   post(type, {message: msg});"
    "   return original.apply(console, arguments);"
    "  };"
    " };"
    " console.log = hook(console.log, \"ConsoleLog\");"
    " console.error = hook(console.error, \"ConsoleError\");"
    " console.warn = hook(console.warn, \"ConsoleWarn\");"
    " window.addEventListener(\"error\", function(e) {"
    "  post(\"JavaScriptError\", {message: e.message, filename: e.filename, lineno: e.lineno});"
    " });"
    "})();";

// The browser's own data (local storage, cache) lives here, the same folder for every window.
std::string BrowserDataFolder() {
  // A fixed folder under the user data folder; Prepare and every OpenWindow use the same path.
  return platform::JoinPath(platform::JoinPath(platform::UserDataFolder(), "VRTF_GLOBALBLUE_20"), "WebView");
}

// The form value decoded, its bytes read as UTF-8 (ill-formed sequences become U+FFFD).
std::string UrlDecode(std::string_view aText) { return Utf16ToUtf8(Utf8ToUtf16(UrlDecodeFormValue(aText))); }

// The content of a double-quoted script string: backslashes doubled, quotes escaped, line breaks
// dropped.
std::string ScriptStringContent(std::string_view aText) {
  // Example: a"b\c becomes a\"b\\c; a raw line break would end a double-quoted script string, so
  // breaks are dropped instead.
  std::string out;
  out.reserve(aText.size());
  for (char c : aText) {
    if (c == '\r' || c == '\n') continue;
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Every piece is kept, empty ones too: "a=1&&b" gives "a=1", "", "b", and empty text gives one
// empty piece. The views point into aText, which must outlive them.
std::vector<std::string_view> SplitAtAmpersands(std::string_view aText) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t amp = aText.find('&', start);
    if (amp == std::string_view::npos) {
      pieces.push_back(aText.substr(start));
      return pieces;
    }
    pieces.push_back(aText.substr(start, amp - start));
    start = amp + 1;
  }
}

// A page message as the log shows it: the traveller's personal data masked. The page posts the
// text of JSON.stringify, which arrives as a JSON string holding the event's JSON text: its
// content is masked and written back as a string, escaped the way JSON.stringify escapes.
std::string LoggedPageMessage(const std::string& aData) {
  // Parses without exceptions; text that is no JSON comes back discarded.
  const ordered_json message = ordered_json::parse(aData, nullptr, false);
  // Anything other than a JSON string, such as a console hook's object, is masked as raw text.
  if (message.is_discarded() || !message.is_string()) return MaskPersonalData(aData);
  const std::string& content = message.get_ref<const std::string&>();
  const std::string masked = MaskPersonalData(content);
  // Nothing to mask: the message is logged byte for byte as it arrived.
  if (masked == content) return aData;
  // Non-ASCII characters stay unescaped, as JSON.stringify leaves them; invalid UTF-8 is replaced
  // rather than raising.
  return ordered_json(masked).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The form data as the log shows it: the issue model's traveller data masked, the rest (the
// session token is the channel's to mask) as posted.
std::string LoggedFormData(const std::string& aPostData) {
  // Only the issuemodel field is decoded, masked and encoded again; a piece that masking leaves
  // unchanged is copied as posted, so "token=x&issuemodel=..." keeps "token=x" exactly.
  constexpr std::string_view kModelField = "issuemodel=";
  std::string logged;
  const std::vector<std::string_view> pieces = SplitAtAmpersands(aPostData);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) logged += '&';
    std::string_view piece = pieces[i];
    if (!piece.starts_with(kModelField)) {
      logged += piece;
      continue;
    }
    const std::string model = UrlDecodeFormValue(piece.substr(kModelField.size()));
    const std::string masked = MaskPersonalData(model);
    if (masked == model) logged += piece;
    else logged += std::string(kModelField) + UrlEncodeFormValue(masked);
  }
  return logged;
}

// The error's class name without its namespaces ("VrError", "type_error").
std::string ErrorTypeName(const std::exception& aError) {
  // Falls back to the mangled name when demangling fails; std::free accepts the null it then
  // returns.
  const char* mangled = typeid(aError).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  size_t template_start = name.find('<');
  // Searches back from the first '<', so namespaces inside template arguments are ignored; with no
  // '<' the whole name is searched, and "nlohmann::detail::type_error" gives "type_error".
  size_t scope = name.rfind("::", template_start);
  return scope == std::string::npos ? name : name.substr(scope + 2);
}

// "%X" has no padding and "%08X" pads to eight digits: 5 gives "5" or "00000005".
std::string UpperHex(uint32_t aValue, bool aEightDigits) {
  char text[16];
  std::snprintf(text, sizeof text, aEightDigits ? "%08X" : "%X", aValue);
  return text;
}

}  // namespace

// Seconds the page may take to show the traveller form; zero or less starts no watchdog.
int gWindowLoadTimeout = kDefaultWindowLoadTimeout;

// Hands the shared browser data folder to the platform before any window is opened.
void TTF_GLOBALBLUE_WebForm::Prepare() { platform::PrepareWindows(BrowserDataFolder()); }

// Hands the browser window's events to the form's handlers.
class WebFormBrowserEvents final : public platform::BrowserWindowEvents {
 public:
  // Holds a reference, so the form must outlive this object; the form owns it through fEvents.
  explicit WebFormBrowserEvents(TTF_GLOBALBLUE_WebForm& aForm) : fForm(aForm) {}
  void Activated() override { fForm.FormActivate(); }
  void BrowserCreated(int32_t aResult) override {
    // Once fClosed is set, browser callbacks are dropped so a late navigation or message cannot
    // act on a finished form; Activated, Hidden and WindowLost still pass through.
    if (!fForm.fClosed) fForm.EdgeBrowser1CreateWebViewCompleted(aResult);
  }
  void NavigationStarting() override {
    if (!fForm.fClosed) fForm.EdgeBrowser1NavigationStarting();
  }
  void NavigationCompleted(bool aIsSuccess, int32_t aWebErrorStatus) override {
    if (!fForm.fClosed) fForm.EdgeBrowser1NavigationCompleted(aIsSuccess, aWebErrorStatus);
  }
  void WebMessageReceived(const std::string& aMessage, const std::string& aReadError) override {
    if (!fForm.fClosed) fForm.EdgeBrowser1WebMessageReceived(aMessage, aReadError);
  }
  // An already closed form closes at once; otherwise a close with no result yet counts as a
  // cancel, and FormCloseQuery asks for confirmation, restoring mrNone and refusing when the
  // answer is No.
  bool CloseQuery() override {
    if (fForm.fClosed) return true;
    // The close button: the assistant cancels, after confirming.
    if (fForm.fModalResult == TModalResult::mrNone) fForm.fModalResult = TModalResult::mrCancel;
    return fForm.FormCloseQuery();
  }
  void Hidden() override { fForm.FormHide(); }
  // Ends the window as a cancel without asking, unless a result is already set.
  void TerminateRequested() override {
    if (fForm.fClosed) return;
    if (fForm.fModalResult == TModalResult::mrNone) fForm.fModalResult = TModalResult::mrCancel;
    fForm.fClosed = true;
    fForm.EdgeBrowser1->Hide();
  }
  void WindowLost(const std::string& aReason) override { fForm.WindowLost(aReason); }

 private:
  TTF_GLOBALBLUE_WebForm& fForm;
};

// FormCreate resets the navigation flags before any event can arrive.
TTF_GLOBALBLUE_WebForm::TTF_GLOBALBLUE_WebForm() : fEvents(std::make_unique<WebFormBrowserEvents>(*this)) {
  FormCreate();
}

// Tears the window down on the UI thread; errors are swallowed because a destructor must not
// throw.
TTF_GLOBALBLUE_WebForm::~TTF_GLOBALBLUE_WebForm() {
  if (EdgeBrowser1) {
    try {
      platform::RunOnUiThreadOutsideHandlers([this] {
        StopLoadWatchdog();
        EdgeBrowser1.reset();
      });
    } catch (...) {
    }
  }
}

// Any error raised here ends the call as mrAbort, keeping an error message already recorded.
TModalResult TTF_GLOBALBLUE_WebForm::ShowModal() {
  try {
    // Blocking here would wait on the very thread that delivers the window's events, so the call
    // is refused on the UI thread.
    if (platform::IsUiThread()) throw VrError("The issuing window cannot be shown from a window's own event");
    platform::PostToUiThread([this] { OpenWindow(); });
    {
      std::unique_lock<std::mutex> lock(fClosedMutex);
      // The predicate makes a signal sent before the wait still count and ignores spurious
      // wake-ups.
      fClosedSignal.wait(lock, [this] { return fClosedSignalled; });
    }
    // The window goes before the caller goes on; the browser stays ready in the window program.
    platform::RunOnUiThreadOutsideHandlers([this] {
      StopLoadWatchdog();
      EdgeBrowser1.reset();
    });
  } catch (const std::exception& e) {
    if (fError.empty()) fError = e.what();
    fModalResult = TModalResult::mrAbort;
  }
  return fModalResult;
}

// Runs on the UI thread; creating the browser itself waits for the Activated event, which reaches
// FormActivate.
void TTF_GLOBALBLUE_WebForm::OpenWindow() {
  try {
    platform::BrowserWindowSettings settings;
    settings.Caption = kCaption;
    settings.ClientWidth = kClientWidth;
    settings.ClientHeight = kClientHeight;
    settings.LabelText = kInitialLabel;
    settings.LabelFont = kLabelFont;
    settings.DataFolder = BrowserDataFolder();
    EdgeBrowser1 = platform::BrowserWindow::Create(settings, *fEvents);
    EdgeBrowser1->Show();
  } catch (const std::exception& e) {
    // Without a window nothing else would end the call.
    if (!fClosed) {
      fError = e.what();
      fModalResult = TModalResult::mrAbort;
      fClosed = true;
      SignalClosed();
    }
  }
}

// The flag is set under the mutex so the waiter's predicate in ShowModal sees it.
void TTF_GLOBALBLUE_WebForm::SignalClosed() {
  std::lock_guard<std::mutex> guard(fClosedMutex);
  fClosedSignalled = true;
  fClosedSignal.notify_all();
}

// Without an OnWriteLog handler, log lines are dropped.
void TTF_GLOBALBLUE_WebForm::WriteLog(tVR_MessageType aEntryType, const std::string& aTitle,
                                      const std::string& aMessage) const {
  if (OnWriteLog) OnWriteLog(aEntryType, aTitle, aMessage);
}

// When no message box can be shown, the text goes to the application log, if there is an
// application.
void TTF_GLOBALBLUE_WebForm::ShowErrorBox(const std::string& aText) {
  if (platform::ShowMessageBox(platform::MessageBoxKind::Error, aText) == platform::MessageBoxAnswer::Unavailable &&
      gApplication) {
    gApplication->Log(tVR_MessageType::let_error, aText);
  }
}

// Cleared here and set as the page loads; together they decide whether a completed navigation
// posts the form or shows it.
void TTF_GLOBALBLUE_WebForm::FormCreate() {
  fNavigated = false;
  fInitialNavigated = false;
  fPostExecuted = false;
  fWebViewReady = false;
}

// Activated can arrive more than once; fNavigated lets only the first one create the browser.
void TTF_GLOBALBLUE_WebForm::FormActivate() {
  if (fClosed) return;
  if (fNavigated) {
    WriteLog(tVR_MessageType::let_info, "Navigate", "already navigated");
    return;
  }
  EdgeBrowser1->SetWaitCursor(true);
  // "it" in any case picks Italian texts, every other language English; fAbortRequest is the
  // question FormCloseQuery asks.
  if (LowerCase(Language) == "it") {
    EdgeBrowser1->SetLabelText("Attendere prego...");
    fAbortRequest = "Vuoi davvero abbandonare l'emissione del Tax Free?";
  } else {
    EdgeBrowser1->SetLabelText("Please wait...");
    fAbortRequest = "Do you really want to abort the Tax Free issue?";
  }
  WriteLog(tVR_MessageType::let_info, "Navigate", URL);
  fNavigated = true;
  try {
    EdgeBrowser1->CreateBrowser();
    StartLoadWatchdog();
  } catch (const platform::BrowserEngineMissing& e) {
    fError = std::string("Errore inizializzazione Edge WebView2: ") + e.what();
    WriteLog(tVR_MessageType::let_error, "CreateWebView Error", fError);
    ShowErrorBox(platform::BrowserEngineMissingText());
    CloseWith(TModalResult::mrAbort);
  } catch (const std::exception& e) {
    // The engine is there; what failed is said as it is.
    fError = std::string("Errore inizializzazione Edge WebView2: ") + e.what();
    WriteLog(tVR_MessageType::let_error, "CreateWebView Error", fError);
    ShowErrorBox(std::string("Impossibile avviare la finestra di emissione.\n") + e.what());
    CloseWith(TModalResult::mrAbort);
  }
}

// A nonzero result is a failure; cast to unsigned it prints as hex, so -2147024894 becomes
// 0x80070002.
void TTF_GLOBALBLUE_WebForm::EdgeBrowser1CreateWebViewCompleted(int32_t AResult) {
  if (AResult != 0) {
    uint32_t code = static_cast<uint32_t>(AResult);
    fError = "WebView2 initialization failed with HRESULT: 0x" + UpperHex(code, false);
    WriteLog(tVR_MessageType::let_error, "WebView2 Init", fError);
    ShowErrorBox("Impossibile inizializzare WebKitGTK.\nCodice errore: 0x" + UpperHex(code, true));
    CloseWith(TModalResult::mrAbort);
    return;
  }
  fWebViewReady = true;
  WriteLog(tVR_MessageType::let_info, "WebView2", "Ready");
  StartNavigation();
}

// Navigation begins only once the browser reported itself ready.
void TTF_GLOBALBLUE_WebForm::StartNavigation() {
  if (!fWebViewReady) return;
  WriteLog(tVR_MessageType::let_info, "StartNavigation", URL + "/ui");
  EdgeBrowser1->Navigate(URL + "/ui");
}

// The bridge script is run at every navigation start, so both /ui and the POST response page get
// it.
void TTF_GLOBALBLUE_WebForm::EdgeBrowser1NavigationStarting() {
  WriteLog(tVR_MessageType::let_info, "NavigationStarting", "Injecting JSB_SendEvent");
  EdgeBrowser1->ExecuteScript(kBridgeScript);
}

void TTF_GLOBALBLUE_WebForm::EdgeBrowser1NavigationCompleted(bool IsSuccess, int32_t WebErrorStatus) {
  // Queued events are handled first; one of them may already have ended the window.
  EdgeBrowser1->ProcessPendingEvents();
  if (fClosed) return;  // an event handled just now ended the window
  if (!IsSuccess) {
    fError = "Navigation failed with error code: " + std::to_string(WebErrorStatus);
    WriteLog(tVR_MessageType::let_error, "Navigation Error", fError);
    CloseWith(TModalResult::mrAbort);
    return;
  }
  WriteLog(tVR_MessageType::let_info, "NavigationCompleted", "Page loaded successfully");
  InjectConsoleHooks();
  WriteLog(tVR_MessageType::let_info, "NavigationCompleted",
           std::string("fInitialNavigated=") + (fInitialNavigated ? "True" : "False") +
               ", fPostExecuted=" + (fPostExecuted ? "True" : "False"));
  // The first successful load is /ui and submits the POST; any later one is the POST response and
  // shows the page. EvtWebJSBReady also sets fInitialNavigated when it posts, so the POST is never
  // submitted twice.
  if (fInitialNavigated) {
    WriteLog(tVR_MessageType::let_info, "NavigationCompleted", "POST response loaded - showing form");
    ShowBrowser();
    return;
  }
  fInitialNavigated = true;
  WriteLog(tVR_MessageType::let_info, "NavigationCompleted", "Initial /ui loaded - Clearing localStorage and executing POST");
  EdgeBrowser1->ExecuteScript(kStorageResetScript);
  SubmitIssuePost();
}

void TTF_GLOBALBLUE_WebForm::InjectConsoleHooks() { EdgeBrowser1->ExecuteScript(kConsoleHooksScript); }

// Reveals the page and clears the wait cursor set in FormActivate.
void TTF_GLOBALBLUE_WebForm::ShowBrowser() {
  EdgeBrowser1->ShowBrowser();
  EdgeBrowser1->SetWaitCursor(false);
}

void TTF_GLOBALBLUE_WebForm::SubmitIssuePost() {
  // The form data is logged with the traveller's data masked.
  WriteLog(tVR_MessageType::let_info, "Navigate2 (POST)", URL + "\r\n" + LoggedFormData(PostData));
  // Set before the script runs, so a later EvtWebJSBReady does not submit again.
  fPostExecuted = true;
  std::string script = "(function() {";
  script += "var form = document.createElement(\"form\");";
  script += "form.method = \"POST\";";
  script += "form.action = \"" + ScriptStringContent(URL + "/ui/integra") + "\";";
  // One hidden input per name=value piece, named by its index so the script's variables never
  // clash; "a=1&b" gives input0 with name a and value 1, while b, having no '=', is skipped.
  std::vector<std::string_view> pieces = SplitAtAmpersands(PostData);
  for (size_t i = 0; i < pieces.size(); ++i) {
    size_t equals = pieces[i].find('=');
    if (equals == std::string_view::npos) continue;
    std::string name(pieces[i].substr(0, equals));
    // Values are URL-decoded and read as UTF-8 before escaping; names are escaped as they stand.
    std::string value = ScriptStringContent(UrlDecode(pieces[i].substr(equals + 1)));
    std::string input = "input" + std::to_string(i);
    script += "var " + input + " = document.createElement(\"input\");";
    script += input + ".type = \"hidden\";";
    script += input + ".name = \"" + ScriptStringContent(name) + "\";";
    script += input + ".value = \"" + value + "\";";
    script += "form.appendChild(" + input + ");";
  }
  script += "document.body.appendChild(form);";
  script += "form.submit();";
  script += "})();";
  WriteLog(tVR_MessageType::let_info, "ExecuteScript POST", "Submitting form to /ui/integra");
  EdgeBrowser1->ExecuteScript(script);
}

void TTF_GLOBALBLUE_WebForm::EdgeBrowser1WebMessageReceived(const std::string& aMessage, const std::string& aReadError) {
  std::string data = GetWebMessage(aMessage, aReadError);
  if (!data.empty()) ReceiveEvent(data);
}

// A message that could not be read is logged and returned empty, and
// EdgeBrowser1WebMessageReceived ignores empty messages.
std::string TTF_GLOBALBLUE_WebForm::GetWebMessage(const std::string& Args, const std::string& aReadError) {
  if (!aReadError.empty()) {
    WriteLog(tVR_MessageType::let_error, "GetWebMessage", "Error: " + aReadError);
    return "";
  }
  return Args;
}

void TTF_GLOBALBLUE_WebForm::ReceiveEvent(const std::string& aData) {
  WriteLog(tVR_MessageType::let_info, "Data Received", LoggedPageMessage(aData));
  try {
    // Bridge events arrive as a JSON string holding JSON text and are unwrapped once; console hook
    // events arrive as an object directly.
    ordered_json event = ordered_json::parse(aData, nullptr, false);
    if (event.is_discarded()) return;
    if (event.is_string()) {
      event = ordered_json::parse(event.get<std::string>(), nullptr, false);
      if (event.is_discarded()) return;
    }
    // Events that are no object, and unknown types, are ignored.
    if (!event.is_object()) return;
    const std::string type = kJSONUtils::GetString(&event, "Type");
    const ordered_json* data = kJSONUtils::GetObject(&event, "Data");
    if (type == "ConsoleLog" || type == "ConsoleError" || type == "ConsoleWarn" || type == "JavaScriptError") {
      // Page console output and script errors are logged as info, titled with the event type.
      if (data && OnWriteLog) WriteLog(tVR_MessageType::let_info, type, kJSONUtils::GetString(data, "message"));
    } else if (type == "EvtWebJSBReady") {
      WriteLog(tVR_MessageType::let_info, "EvtWebJSBReady", "GlobalBlue page is ready");
      // The page may report ready before the load completes; this submits the POST then, once
      // only.
      if (!fPostExecuted) {
        WriteLog(tVR_MessageType::let_info, "EvtWebJSBReady", "Clearing localStorage and executing POST");
        EdgeBrowser1->ExecuteScript(kStorageResetScript);
        fInitialNavigated = true;
        SubmitIssuePost();
      }
    } else if (type == "EvtIC2IssueDataValidationSuccess") {
      // The traveller form is shown: the assistant may take as long as the traveller needs.
      StopLoadWatchdog();
      ShowBrowser();
    } else if (type == "EvtPdfPrint") {
      // Ends the window as mrOk, or as mrAbort when the issued form cannot be read.
      StoreIssuedForm(data);
    } else if (type == "EvtIntegraConfirmedIssueResponse") {
      WriteLog(tVR_MessageType::let_info, "ReceiveEvent", "EvtIntegraConfirmedIssueResponse - Proceeding to issue");
      EdgeBrowser1->ExecuteScript(kConfirmIssueScript);
    } else if (type == "EvtIC2ActionErrorResponse") {
      const ordered_json* actionResponse = kJSONUtils::GetObject(data, "actionResponse");
      if (data && actionResponse) {
        fError = kJSONUtils::GetString(actionResponse, "errorMessage");
        CloseWith(TModalResult::mrAbort);
      }
    } else if (type == "EvtWebAppError") {
      if (data) {
        fError = kJSONUtils::GetString(data, "errorMessage");
        CloseWith(TModalResult::mrAbort);
      }
    }
  } catch (const std::exception& e) {
    // Any error in an event is logged with its class name and the window stays open.
    WriteLog(tVR_MessageType::let_error, "ReceiveEvent FATAL Exception", ErrorTypeName(e) + ": " + e.what());
  }
}

// Every member is read into a local first, so an error (a date of birth that is no date) leaves the
// window's properties as they were.
void TTF_GLOBALBLUE_WebForm::StoreIssuedForm(const ordered_json* aData) {
  // An issued form event without data ends the window as a failure.
  if (!aData) {
    fError = "OPS! Data not found";
    CloseWith(TModalResult::mrAbort);
    return;
  }
  // Read outside the try: if these fail, the error reaches ReceiveEvent's handler and the window
  // stays open.
  const std::string transactionID = std::to_string(kJSONUtils::GetInt64(aData, "transactionID"));
  const std::string docIdentifier = kJSONUtils::GetString(aData, "numericDocIdentifier");
  std::string content, mimeType;
  Currency grossAmount;
  try {
    content = kJSONUtils::GetString(aData, "content");
    mimeType = kJSONUtils::GetString(aData, "mimeType");
    grossAmount = kJSONUtils::GetCurrency(aData, "totalGrossAmount");
    StoreIssuedFormDetails(aData, content, mimeType, docIdentifier);
  } catch (const std::exception& e) {
    // Without its number the event tells of no form: it is logged and the window stays.
    if (docIdentifier.empty()) throw;
    // The form exists at the service: the window ends with its numbers and the reason, rather than
    // staying open with the numbers lost.
    WriteLog(tVR_MessageType::let_error, "ReceiveEvent FATAL Exception", ErrorTypeName(e) + ": " + e.what());
    fTransactionID = transactionID;
    fDocIdentifier = docIdentifier;
    fError = "The issued form " + docIdentifier + " (transaction " + transactionID + ") could not be read: " + e.what();
    CloseWith(TModalResult::mrAbort);
    return;
  }
  // Assigned only after every read and the file write succeeded.
  fContent = content;
  fMimeType = mimeType;
  fGrossAmount = grossAmount;
  fTransactionID = transactionID;
  fDocIdentifier = docIdentifier;
  CloseWith(TModalResult::mrOk);
}

void TTF_GLOBALBLUE_WebForm::StoreIssuedFormDetails(const ordered_json* aData, const std::string& content,
                                                    const std::string& mimeType, const std::string& docIdentifier) {
  // Starts from the current properties, so a section missing from the event keeps them.
  std::string name = fCustomerName, surname = fCustomerSurname, idType = fCustomerIdType,
              idNumber = fCustomerIdNumber, idCountry = fCustomerIdCountry;
  TDateTime dateOfBirth = fCustomerDateOfBirth;
  if (const ordered_json* traveller = kJSONUtils::GetObject(aData, "Traveller")) {
    name = kJSONUtils::GetString(traveller, "firstname");
    surname = kJSONUtils::GetString(traveller, "lastname");
    const std::string documentType = LowerCase(kJSONUtils::GetString(traveller, "documenttype"));
    // "Passport" in any case maps to "passport", "IdentityCard" to "nationalid", any other type to
    // an empty text.
    idType = documentType == "passport" ? "passport" : documentType == "identitycard" ? "nationalid" : "";
    idNumber = kJSONUtils::GetString(traveller, "passportnumber");
    idCountry = kJSONUtils::GetString(traveller, "passportcountry");
    const std::string birth = kJSONUtils::GetString(traveller, "dateofbirth");
    // An empty date of birth keeps the earlier one; a malformed one raises before any property
    // changes.
    if (!birth.empty()) dateOfBirth = DecodeDateText(birth);
  }
  std::string address = fCustomerAddress, zip = fCustomerZipCode, city = fCustomerCity,
              province = fCustomerProvince, email = fCustomerEmail, mobile = fCustomerMobileNumber,
              country = fCustomerCountry;
  if (const ordered_json* travellerAddress = kJSONUtils::GetObject(aData, "TravellerAddress")) {
    address = kJSONUtils::GetString(travellerAddress, "address");
    zip = kJSONUtils::GetString(travellerAddress, "zip");
    city = kJSONUtils::GetString(travellerAddress, "city");
    // The event has no province, so an address section clears it.
    province.clear();
    email = kJSONUtils::GetString(travellerAddress, "email");
    mobile = kJSONUtils::GetString(travellerAddress, "mobilenumber");
    // The numeric country of residence becomes an ISO3 code through gCountries.
    country = ISO3CountryFromNumeric(gCountries, kJSONUtils::GetInteger(travellerAddress, "countryofresidence"));
  }
  std::string encoding = fEncoding, pdfFileName = fPdfFileName;
  // Plain text carries its encoding and needs no file; any other content is decoded and written to
  // the voucher PDF path for this document number.
  if (mimeType == "text/plain") {
    encoding = kJSONUtils::GetString(aData, "encoding");
  } else {
    const std::string bytes = DecodeVoucherContent(content);
    pdfFileName = VoucherPdfPath(docIdentifier);
    if (!platform::Env::Current().WriteWholeFile(pdfFileName, bytes))
      throw VrError("Unable to write file " + pdfFileName);
  }

  // Every value is committed together, after all reads and the write succeeded.
  fCustomerName = name;
  fCustomerSurname = surname;
  fCustomerIdType = idType;
  fCustomerIdNumber = idNumber;
  fCustomerIdCountry = idCountry;
  fCustomerDateOfBirth = dateOfBirth;
  fCustomerAddress = address;
  fCustomerZipCode = zip;
  fCustomerCity = city;
  fCustomerProvince = province;
  fCustomerEmail = email;
  fCustomerMobileNumber = mobile;
  fCustomerCountry = country;
  fEncoding = encoding;
  fPdfFileName = pdfFileName;
}

void TTF_GLOBALBLUE_WebForm::StartLoadWatchdog() {
  if (gWindowLoadTimeout <= 0) return;
  const int seconds = gWindowLoadTimeout;
  // Milliseconds from seconds: 60 gives 60000. On firing it clears its handle and aborts unless
  // the window already ended.
  fLoadWatchdog = platform::StartUiTimer(seconds * 1000, [this, seconds] {
    fLoadWatchdog = 0;
    if (fClosed) return;
    fError = "The issuing page " + URL + "/ui did not load within " + std::to_string(seconds) + " s";
    WriteLog(tVR_MessageType::let_error, "Navigation Error", fError);
    CloseWith(TModalResult::mrAbort);
  });
}

void TTF_GLOBALBLUE_WebForm::StopLoadWatchdog() {
  // Zeroing the handle makes a second call do nothing.
  if (fLoadWatchdog) platform::CancelUiTimer(fLoadWatchdog);
  fLoadWatchdog = 0;
}

void TTF_GLOBALBLUE_WebForm::CloseWith(TModalResult aResult) {
  // The first result set wins; later calls do nothing.
  if (fClosed) return;
  StopLoadWatchdog();
  fModalResult = aResult;
  fClosed = true;
  FormCloseQuery();
  EdgeBrowser1->Hide();
}

bool TTF_GLOBALBLUE_WebForm::FormCloseQuery() {
  // Only a cancel asks for confirmation; other results close at once.
  if (fModalResult != TModalResult::mrCancel) return true;
  platform::MessageBoxAnswer answer = platform::ShowMessageBox(platform::MessageBoxKind::Question, fAbortRequest);
  // The page may have ended the window while the question was up; its result stands.
  if (fClosed) return true;
  // No keeps the window open and clears the pending cancel.
  if (answer == platform::MessageBoxAnswer::No) {
    fModalResult = TModalResult::mrNone;
    return false;
  }
  fClosed = true;
  return true;
}

void TTF_GLOBALBLUE_WebForm::WindowLost(const std::string& aReason) {
  StopLoadWatchdog();
  // An mrOk result is kept; an abort keeps its own message; anything else becomes an abort with
  // the lost reason.
  if (fModalResult != TModalResult::mrOk) {
    // An issued form whose numbers arrived keeps them; anything else ends as a failure.
    if (fError.empty() || fModalResult != TModalResult::mrAbort) {
      fError = "The issuing window ended unexpectedly: " + aReason;
    }
    fModalResult = TModalResult::mrAbort;
  }
  WriteLog(tVR_MessageType::let_error, "WindowLost", aReason);
  fClosed = true;
  SignalClosed();
}

void TTF_GLOBALBLUE_WebForm::FormHide() {
  WriteLog(tVR_MessageType::let_info, "FormHide",
           "Form is hiding, ModalResult=" + std::to_string(static_cast<int32_t>(fModalResult)));
  // Every hide ends the wait in ShowModal, whatever the result.
  fClosed = true;
  SignalClosed();
}

}  // namespace vrtf
