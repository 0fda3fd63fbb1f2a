#include "platform/BrowserWindow.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/UiThread.h"
#include "platform/posix/BrowserWindowRegistry.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

// The name under which the page reaches the host: window.webkit.messageHandlers.<name>.
constexpr const char* kMessageHandlerName = "vrtfWebMessage";

// window.chrome.webview.postMessage(value) hands the value's JSON text to the host: the issuing
// page posts its messages through that call, so the window provides it.
constexpr const char* kPostMessageShim =
    "(function () {"
    "  var handler = window.webkit.messageHandlers.vrtfWebMessage;"
    "  var chrome = window.chrome = window.chrome || {};"
    "  var webview = chrome.webview = chrome.webview || {};"
    "  webview.postMessage = function (message) {"
    "    var text = JSON.stringify(message);"
    "    handler.postMessage(text === undefined ? null : text);"
    "  };"
    "})();";

// Load failures are numbered as WebView2's web error status, so that "Navigation failed with error
// code: N" means the same N whichever browser shows the page.
enum WebErrorStatus : int32_t {
  kUnknown = 0,
  kCertificateCommonNameIsIncorrect = 1,
  kCertificateExpired = 2,
  kClientCertificateContainsErrors = 3,
  kCertificateRevoked = 4,
  kCertificateIsInvalid = 5,
  kServerUnreachable = 6,
  kTimeout = 7,
  kErrorHttpInvalidServerResponse = 8,
  kConnectionAborted = 9,
  kConnectionReset = 10,
  kDisconnected = 11,
  kCannotConnect = 12,
  kHostNameNotResolved = 13,
  kOperationCanceled = 14,
  kRedirectFailed = 15,
  kUnexpectedError = 16,
  kValidAuthenticationCredentialsRequired = 17,
  kValidProxyAuthenticationRequired = 18,
};

int32_t StatusOfTlsFlags(GTlsCertificateFlags aFlags) {
  if (aFlags & G_TLS_CERTIFICATE_BAD_IDENTITY) return kCertificateCommonNameIsIncorrect;
  if (aFlags & G_TLS_CERTIFICATE_EXPIRED) return kCertificateExpired;
  if (aFlags & G_TLS_CERTIFICATE_REVOKED) return kCertificateRevoked;
  return kCertificateIsInvalid;
}

int32_t StatusOfError(const GError* aError) {
  if (aError->domain == G_IO_ERROR) {
    switch (aError->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return kCannotConnect;
      case G_IO_ERROR_TIMED_OUT: return kTimeout;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return kServerUnreachable;
      case G_IO_ERROR_BROKEN_PIPE:  // also CONNECTION_CLOSED
      case G_IO_ERROR_PARTIAL_INPUT: return kConnectionReset;  // closed before the whole reply
      case G_IO_ERROR_HOST_NOT_FOUND: return kHostNameNotResolved;
      case G_IO_ERROR_INVALID_DATA: return kErrorHttpInvalidServerResponse;
      case G_IO_ERROR_NOT_CONNECTED: return kDisconnected;
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH: return kValidProxyAuthenticationRequired;
      case G_IO_ERROR_CANCELLED: return kOperationCanceled;
      default: return kUnexpectedError;
    }
  }
  if (aError->domain == G_RESOLVER_ERROR) return kHostNameNotResolved;
  if (aError->domain == G_TLS_ERROR) {
    return aError->code == G_TLS_ERROR_CERTIFICATE_REQUIRED ? kClientCertificateContainsErrors : kCertificateIsInvalid;
  }
  if (aError->domain == g_quark_from_static_string("soup-session-error-quark")) {
    // Parsing and encoding errors (0, 1) are malformed replies; the others are redirect trouble.
    return aError->code <= 1 ? kErrorHttpInvalidServerResponse : kRedirectFailed;
  }
  if (aError->domain == WEBKIT_NETWORK_ERROR) {
    if (aError->code == WEBKIT_NETWORK_ERROR_CANCELLED) return kOperationCanceled;
    if (aError->code == WEBKIT_NETWORK_ERROR_TRANSPORT) return kConnectionAborted;
    return kUnknown;
  }
  if (aError->domain == WEBKIT_POLICY_ERROR) return kUnexpectedError;
  return kUnknown;
}

int32_t StatusOfHttpCode(guint aCode) {
  if (aCode == 401) return kValidAuthenticationCredentialsRequired;
  if (aCode == 407) return kValidProxyAuthenticationRequired;
  return kUnknown;
}

std::atomic<int32_t> gNextCreationFailure{0};

class GtkBrowserWindow;
std::vector<GtkBrowserWindow*> gOpenWindows;

class GtkBrowserWindow final : public BrowserWindow {
 public:
  GtkBrowserWindow(const BrowserWindowSettings& aSettings, BrowserWindowEvents& aEvents)
      : fSettings(aSettings), fEvents(aEvents) {
    fUnavailableReason = WindowingUnavailableReason();
    gOpenWindows.push_back(this);
    if (!fUnavailableReason.empty()) return;

    fWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(fWindow);
    gtk_window_set_title(GTK_WINDOW(fWindow), fSettings.Caption.c_str());
    gtk_window_set_default_size(GTK_WINDOW(fWindow), fSettings.ClientWidth, fSettings.ClientHeight);
    gtk_window_set_position(GTK_WINDOW(fWindow), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(fWindow), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(fWindow), TRUE);

    fOverlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(fWindow), fOverlay);
    // The wait text covers the browser: the page loads in a mapped, visible view (timers and
    // rendering run as for a shown page) while the user still sees the text.
    fLabelBox = gtk_event_box_new();
    gtk_widget_set_name(fLabelBox, "vrtf-wait");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "#vrtf-wait { background-color: @theme_bg_color; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(fLabelBox), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    fLabel = gtk_label_new(fSettings.LabelText.c_str());
    PangoAttrList* attributes = pango_attr_list_new();
    PangoFontDescription* font = pango_font_description_from_string(fSettings.LabelFont.c_str());
    pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
    pango_font_description_free(font);
    gtk_label_set_attributes(GTK_LABEL(fLabel), attributes);
    pango_attr_list_unref(attributes);
    gtk_widget_set_halign(fLabel, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(fLabel, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(fLabelBox), fLabel);
    gtk_overlay_add_overlay(GTK_OVERLAY(fOverlay), fLabelBox);

    g_signal_connect(fWindow, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(fWindow, "hide", G_CALLBACK(OnHide), this);
    g_signal_connect(fWindow, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
  }

  ~GtkBrowserWindow() override {
    gOpenWindows.erase(std::remove(gOpenWindows.begin(), gOpenWindows.end(), this), gOpenWindows.end());
    if (fCreateIdle) g_source_remove(fCreateIdle);
    if (fView) {
      g_signal_handlers_disconnect_by_data(fView, this);
      g_signal_handlers_disconnect_by_data(fContentManager, this);
      webkit_user_content_manager_unregister_script_message_handler(fContentManager, kMessageHandlerName);
    }
    if (fWindow) {
      g_signal_handlers_disconnect_by_data(fWindow, this);
      gtk_widget_destroy(fWindow);
      g_object_unref(fWindow);
    }
    // With the last reference to the context and its data manager go the helper processes.
    if (fContentManager) g_object_unref(fContentManager);
    if (fContext) g_object_unref(fContext);
    if (fDataManager) g_object_unref(fDataManager);
  }

  void Show() override {
    if (fWindow) {
      fShown = true;
      gtk_widget_show_all(fWindow);
      ApplyCursor();
    }
    // The first activation is reported at once, whether or not a window manager hands the window
    // the focus; later ones follow the focus.
    RunUiCallback([this] { fEvents.Activated(); });
  }

  void Hide() override {
    if (!fWindow) {
      if (!fHiddenReported) {
        fHiddenReported = true;
        RunUiCallback([this] { fEvents.Hidden(); });
      }
      return;
    }
    fShown = false;
    gtk_widget_hide(fWindow);
  }

  void SetLabelText(const std::string& aText) override {
    fSettings.LabelText = aText;
    if (fLabel) gtk_label_set_text(GTK_LABEL(fLabel), aText.c_str());
  }

  void SetWaitCursor(bool aWait) override {
    fWaitCursor = aWait;
    ApplyCursor();
  }

  void ShowBrowser() override {
    if (fLabelBox) gtk_widget_hide(fLabelBox);
    if (fView) gtk_widget_grab_focus(GTK_WIDGET(fView));
  }

  void CreateBrowser() override {
    if (!fUnavailableReason.empty()) throw std::runtime_error(fUnavailableReason);
    if (g_mkdir_with_parents(fSettings.DataFolder.c_str(), 0700) != 0) {
      throw std::runtime_error("cannot create the browser data folder " + fSettings.DataFolder + ": " +
                               std::strerror(errno));
    }
    if (!fCreateIdle && !fView) fCreateIdle = g_idle_add(OnCreateIdle, this);
  }

  void Navigate(const std::string& aUrl) override {
    if (fView) webkit_web_view_load_uri(fView, aUrl.c_str());
  }

  void ExecuteScript(const std::string& aScript) override {
    if (fView) {
      webkit_web_view_evaluate_javascript(fView, aScript.c_str(), static_cast<gssize>(aScript.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }

  void ProcessPendingEvents() override {
    // Bounded: a source that keeps re-arming itself must not keep the caller here.
    GMainContext* context = g_main_context_get_thread_default();
    for (int i = 0; i < 200 && g_main_context_iteration(context, FALSE); ++i) {
    }
  }

  void RequestClose() {
    if (fWindow) {
      gtk_window_close(GTK_WINDOW(fWindow));
      return;
    }
    bool mayClose = false;
    RunUiCallback([&] { mayClose = fEvents.CloseQuery(); });
    if (mayClose) Hide();
  }

  void Terminate() {
    RunUiCallback([this] { fEvents.TerminateRequested(); });
  }

  GtkWindow* ShownWindow() const { return fWindow && fShown ? GTK_WINDOW(fWindow) : nullptr; }

 private:
  void ApplyCursor() {
    if (!fWindow) return;
    GdkWindow* window = gtk_widget_get_window(fWindow);
    if (!window) return;
    GdkCursor* cursor = fWaitCursor ? gdk_cursor_new_from_name(gdk_window_get_display(window), "wait") : nullptr;
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
  }

  static gboolean OnCreateIdle(gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    self->fCreateIdle = 0;
    int32_t injected = gNextCreationFailure.exchange(0);
    if (injected != 0) {
      RunUiCallback([self, injected] { self->fEvents.BrowserCreated(injected); });
      return G_SOURCE_REMOVE;
    }
    self->BuildBrowser();
    RunUiCallback([self] { self->fEvents.BrowserCreated(0); });
    return G_SOURCE_REMOVE;
  }

  void BuildBrowser() {
    std::string cache = fSettings.DataFolder + "/cache";
    fDataManager = webkit_website_data_manager_new("base-data-directory", fSettings.DataFolder.c_str(),
                                                   "base-cache-directory", cache.c_str(), nullptr);
    // A context of its own: its web and network processes end when the window closes.
    fContext = webkit_web_context_new_with_website_data_manager(fDataManager);
    webkit_web_context_set_cache_model(fContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    fContentManager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(fContentManager, kMessageHandlerName);
    WebKitUserScript* shim = webkit_user_script_new(kPostMessageShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(fContentManager, shim);
    webkit_user_script_unref(shim);
    g_signal_connect(fContentManager, "script-message-received::vrtfWebMessage", G_CALLBACK(OnScriptMessage), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Software rendering: the same picture on every display, virtual ones included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    fView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", fContext, "user-content-manager",
                                         fContentManager, "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(fView, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(fView, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(fView, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors), this);
    g_signal_connect(fView, "create", G_CALLBACK(OnCreateWindow), this);
    gtk_container_add(GTK_CONTAINER(fOverlay), GTK_WIDGET(fView));
    gtk_widget_show(GTK_WIDGET(fView));
  }

  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    bool mayClose = false;
    RunUiCallback([&] { mayClose = self->fEvents.CloseQuery(); });
    if (mayClose) self->Hide();
    return TRUE;  // the owner destroys the window
  }

  static void OnHide(GtkWidget*, gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    self->fShown = false;
    RunUiCallback([self] { self->fEvents.Hidden(); });
  }

  static void OnActiveChanged(GObject* aWindow, GParamSpec*, gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    bool active = gtk_window_is_active(GTK_WINDOW(aWindow));
    if (!active) {
      if (self->fWasActive) self->fLostFocus = true;
      return;
    }
    self->fWasActive = true;
    // The first focus belongs to the activation Show reported.
    if (!self->fLostFocus) return;
    self->fLostFocus = false;
    RunUiCallback([self] { self->fEvents.Activated(); });
  }

  static void OnLoadChanged(WebKitWebView* aView, WebKitLoadEvent aEvent, gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    switch (aEvent) {
      case WEBKIT_LOAD_STARTED:
        self->fLoadFailed = false;
        self->fLoadCancelled = false;
        self->fFailureStatus = kUnknown;
        self->fTlsStatus = -1;
        RunUiCallback([self] { self->fEvents.NavigationStarting(); });
        break;
      case WEBKIT_LOAD_COMMITTED: {
        WebKitWebResource* resource = webkit_web_view_get_main_resource(aView);
        WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
        guint code = response ? webkit_uri_response_get_status_code(response) : 0;
        if (code >= 400) {
          self->fLoadFailed = true;
          self->fFailureStatus = StatusOfHttpCode(code);
        }
        break;
      }
      case WEBKIT_LOAD_FINISHED: {
        // A load that a newer navigation replaced is no failure: the newer one reports its own end.
        if (self->fLoadCancelled) break;
        bool success = !self->fLoadFailed;
        int32_t status = success ? 0 : self->fFailureStatus;
        RunUiCallback([self, success, status] { self->fEvents.NavigationCompleted(success, status); });
        break;
      }
      default:
        break;
    }
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* aError, gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    if (aError->domain == WEBKIT_NETWORK_ERROR && aError->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
      self->fLoadCancelled = true;
    } else {
      self->fLoadFailed = true;
      self->fFailureStatus = self->fTlsStatus >= 0 ? self->fTlsStatus : StatusOfError(aError);
    }
    return TRUE;  // no error page: the window reports the failure itself
  }

  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags aFlags,
                                            gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    self->fTlsStatus = StatusOfTlsFlags(aFlags);
    self->fLoadFailed = true;
    self->fFailureStatus = self->fTlsStatus;
    return FALSE;
  }

  // Pages may not open further windows.
  static GtkWidget* OnCreateWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* aResult, gpointer aSelf) {
    auto* self = static_cast<GtkBrowserWindow*>(aSelf);
    JSCValue* value = webkit_javascript_result_get_js_value(aResult);
    std::string text, readError;
    if (jsc_value_is_string(value)) {
      char* utf8 = jsc_value_to_string(value);
      text = utf8 ? utf8 : "";
      g_free(utf8);
    } else if (!jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
      readError = "the page's message is not text";
    }
    RunUiCallback([&] { self->fEvents.WebMessageReceived(text, readError); });
  }

  BrowserWindowSettings fSettings;
  BrowserWindowEvents& fEvents;
  std::string fUnavailableReason;
  GtkWidget* fWindow = nullptr;
  GtkWidget* fOverlay = nullptr;
  GtkWidget* fLabelBox = nullptr;
  GtkWidget* fLabel = nullptr;
  WebKitWebsiteDataManager* fDataManager = nullptr;
  WebKitWebContext* fContext = nullptr;
  WebKitUserContentManager* fContentManager = nullptr;
  WebKitWebView* fView = nullptr;
  guint fCreateIdle = 0;
  bool fShown = false;
  bool fHiddenReported = false;
  bool fWaitCursor = false;
  bool fWasActive = false;
  bool fLostFocus = false;
  bool fLoadFailed = false;
  bool fLoadCancelled = false;
  int32_t fFailureStatus = kUnknown;
  int32_t fTlsStatus = -1;
};

}  // namespace

std::unique_ptr<BrowserWindow> BrowserWindow::Create(const BrowserWindowSettings& aSettings,
                                                     BrowserWindowEvents& aEvents) {
  return std::make_unique<GtkBrowserWindow>(aSettings, aEvents);
}

GtkWindow* TopBrowserWindow() {
  for (auto it = gOpenWindows.rbegin(); it != gOpenWindows.rend(); ++it) {
    if (GtkWindow* window = (*it)->ShownWindow()) return window;
  }
  return nullptr;
}

void RequestCloseOfBrowserWindows() {
  PostToUiThread([] {
    std::vector<GtkBrowserWindow*> windows = gOpenWindows;
    for (GtkBrowserWindow* window : windows) {
      if (std::find(gOpenWindows.begin(), gOpenWindows.end(), window) != gOpenWindows.end()) window->RequestClose();
    }
  });
}

void TerminateBrowserWindows() {
  PostToUiThread([] {
    std::vector<GtkBrowserWindow*> windows = gOpenWindows;
    for (GtkBrowserWindow* window : windows) {
      if (std::find(gOpenWindows.begin(), gOpenWindows.end(), window) != gOpenWindows.end()) window->Terminate();
    }
  });
}

void FailNextBrowserCreation(int32_t aResult) { gNextCreationFailure = aResult; }

}  // namespace vrtf::platform
