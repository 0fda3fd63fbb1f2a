// vrtf-window: the desktop of the library on Linux. The library starts it with one end of a
// private socket as descriptor 3 and sends it framed messages (docs/window-protocol.md); it shows
// the issuing window with its browser, message boxes, the wait window and the tray icon, and
// reports their events back. It ends when the channel closes: with the library, or with its host.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/posix/WindowProtocol.h"
#include "platform/posix/window/WebErrorStatus.h"

namespace vrtf::window {
namespace {

using nlohmann::json;
using platform::EncodeWindowFrame;
using platform::WindowFrameReader;

// The name under which the page reaches the program: window.webkit.messageHandlers.<name>.
constexpr const char* kMessageHandlerName = "vrtfWebMessage";

// window.chrome.webview.postMessage(value) hands the value's JSON text to the window: the issuing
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

// A host that takes nothing from the channel for this long is taken to be stuck or gone.
constexpr int kSendTimeoutMs = 30000;

// The connected socket from --channel-fd, or -1 until main parses it; Send writes frames to it and
// OnChannel reads frames from it.
int gChannel = -1;
// Collects bytes across recv calls, because one read may hold part of a frame or several frames;
// Next hands out only complete ones.
WindowFrameReader gReader;
// True only once GTK has opened a display. Window, box, wait and tray messages check it, so
// without a display the program still answers the channel: box.show gets answer "unavailable",
// describe gets an empty object, and window messages are ignored.
bool gDisplay = false;

// Writes the whole frame, looping over partial sends. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. EINTR retries, and EAGAIN waits up to kSendTimeoutMs for room. Any
// other error, a zero return, or a poll that fails or times out ends the process with status 0.
void Send(const json& aMessage) {
  const std::string frame = EncodeWindowFrame(aMessage);
  size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t done = send(gChannel, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (done > 0) {
      sent += static_cast<size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Waits only for writability; a positive result loops back to send the rest of the frame,
      // and a timeout falls through to the exit below.
      pollfd room{gChannel, POLLOUT, 0};
      if (poll(&room, 1, kSendTimeoutMs) > 0) continue;
    }
    // The host is gone: so is its desktop.
    _exit(0);
  }
}

// Every event carries "t" and "id", set after the caller's members so they always win. For
// example, Event(7, "box.answer", {{"answer","yes"}}) sends
// {"answer":"yes","t":"box.answer","id":7}.
void Event(uint64_t aId, const char* aType, json aMembers = json::object()) {
  aMembers["t"] = aType;
  aMembers["id"] = aId;
  Send(aMembers);
}

// ---- the browser, kept between windows ----

struct Browser {
  // The key for reuse in BrowserFor: a request for the same folder keeps this browser, and any
  // other folder rebuilds it.
  std::string dataFolder;
  // Created with the folder as its data directory and folder/cache as its cache; CreateBrowser
  // clears it before each hand-over.
  WebKitWebsiteDataManager* dataManager = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  // Holds the view while no window shows it: the web process stays up, ready for the next window.
  GtkWidget* holder = nullptr;
  // Zero while the view sits in the holder; OnLoadChanged and OnScriptMessage send nothing while
  // it is zero.
  uint64_t owner = 0;  // the window its events go to
  // A window waiting for the blank page's load to end before it takes the browser.
  uint64_t waitingWindow = 0;
  // The flags below are per load: reset on WEBKIT_LOAD_STARTED, set by the failure handlers, and
  // read when the load finishes.
  bool loadFailed = false;
  bool loadCancelled = false;
  // The status reported in navigationCompleted when loadFailed is set; it stays kUnknown until a
  // handler sets it.
  int32_t failureStatus = kUnknown;
  // -1 means no TLS error has been seen in the current load; once set, OnLoadFailed prefers it to
  // the status of the generic error.
  int32_t tlsStatus = -1;
};

// At most one browser exists at a time. It is null before the first prepare or createBrowser, and
// again after DropBrowser.
std::unique_ptr<Browser> gBrowser;

// Declared ahead because OnLoadChanged schedules it before HandOver is defined.
gboolean HandOverLater(gpointer aWindow);

void OnLoadChanged(WebKitWebView* aView, WebKitLoadEvent aEvent, gpointer) {
  Browser& b = *gBrowser;
  switch (aEvent) {
    // Clears the previous load's outcome, so an earlier failure is not reported for this one.
    case WEBKIT_LOAD_STARTED:
      b.loadFailed = false;
      b.loadCancelled = false;
      b.failureStatus = kUnknown;
      b.tlsStatus = -1;
      if (b.owner) Event(b.owner, "window.navigationStarting");
      break;
    // WebKit finishes an HTTP error page as a normal load, so a status of 400 or more is marked as
    // a failure here. For example, a 404 gives failureStatus = StatusOfHttpCode(404).
    case WEBKIT_LOAD_COMMITTED: {
      WebKitWebResource* resource = webkit_web_view_get_main_resource(aView);
      WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
      guint code = response ? webkit_uri_response_get_status_code(response) : 0;
      if (code >= 400) {
        b.loadFailed = true;
        b.failureStatus = StatusOfHttpCode(code);
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      // No owner but a waiting window means this was the browser's own blank page. The hand-over
      // runs from an idle callback after this handler returns, and the window id travels as the
      // pointer value.
      if (!b.owner && b.waitingWindow) {
        const uint64_t waiting = b.waitingWindow;
        b.waitingWindow = 0;
        g_idle_add(HandOverLater, reinterpret_cast<gpointer>(waiting));
        break;
      }
      // A load that a newer navigation replaced is no failure: the newer one reports its own end.
      if (b.loadCancelled || !b.owner) break;
      // A 200 page gives success true and status 0; a failed one gives success false and the
      // failureStatus recorded during the load.
      bool success = !b.loadFailed;
      Event(b.owner, "window.navigationCompleted", {{"success", success}, {"status", success ? 0 : b.failureStatus}});
      break;
    }
    default:
      break;
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* aUri, GError* aError, gpointer) {
  Browser& b = *gBrowser;
  // A cancelled load only sets loadCancelled, which silences the FINISHED report; any other error
  // marks a failure.
  if (aError->domain == WEBKIT_NETWORK_ERROR && aError->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    b.loadCancelled = true;
  } else {
    b.loadFailed = true;
    // If the TLS handler ran earlier in this load, its status wins over the status of the generic
    // error.
    b.failureStatus = b.tlsStatus >= 0 ? b.tlsStatus : StatusOfError(aError);
  }
  return TRUE;  // no error page: the window reports the failure itself
}

// Records the certificate problem as the load's status. Returning FALSE leaves the signal
// unhandled.
gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags aFlags, gpointer) {
  Browser& b = *gBrowser;
  b.tlsStatus = StatusOfTlsFlags(aFlags);
  b.loadFailed = true;
  b.failureStatus = b.tlsStatus;
  return FALSE;
}

// Pages may not open further windows.
GtkWidget* OnCreateWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* aResult, gpointer) {
  // Messages arriving while no window owns the browser, for example from the blank page, are
  // dropped.
  if (!gBrowser->owner) return;
  JSCValue* value = webkit_javascript_result_get_js_value(aResult);
  std::string text, readError;
  // The shim posts JSON text or null. A string becomes text; null or undefined gives empty text
  // with no error; any other value gives empty text plus readError.
  if (jsc_value_is_string(value)) {
    char* utf8 = jsc_value_to_string(value);
    text = utf8 ? utf8 : "";
    g_free(utf8);
  } else if (!jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
    readError = "the page's message is not text";
  }
  Event(gBrowser->owner, "window.message", {{"text", text}, {"readError", readError}});
}

void DropBrowser() {
  if (!gBrowser) return;
  Browser& b = *gBrowser;
  if (b.view) {
    // Every handler this file connects to the view uses null data, so this removes them all before
    // teardown can raise signals into a half-reset gBrowser.
    g_signal_handlers_disconnect_by_data(b.view, nullptr);
    webkit_user_content_manager_unregister_script_message_handler(b.content, kMessageHandlerName);
  }
  // With the widgets and the last reference to the context go the helper processes.
  if (b.holder) gtk_widget_destroy(b.holder);
  // Releases the reference taken by g_object_ref_sink in BrowserFor; destroying the holder alone
  // does not drop it.
  if (b.view) g_object_unref(b.view);
  if (b.content) g_object_unref(b.content);
  if (b.context) g_object_unref(b.context);
  if (b.dataManager) g_object_unref(b.dataManager);
  gBrowser.reset();
}

// The browser for aDataFolder: the kept one, or a new one.
Browser& BrowserFor(const std::string& aDataFolder) {
  // Same folder: the kept browser, with its running web process, is reused untouched. Any other
  // folder tears down the old browser first.
  if (gBrowser && gBrowser->dataFolder == aDataFolder) return *gBrowser;
  DropBrowser();
  gBrowser = std::make_unique<Browser>();
  Browser& b = *gBrowser;
  b.dataFolder = aDataFolder;
  // The folder is created owner-only (0700), with any missing parents.
  g_mkdir_with_parents(aDataFolder.c_str(), 0700);
  std::string cache = aDataFolder + "/cache";
  b.dataManager = webkit_website_data_manager_new("base-data-directory", aDataFolder.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
  b.context = webkit_web_context_new_with_website_data_manager(b.dataManager);
  webkit_web_context_set_cache_model(b.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  b.content = webkit_user_content_manager_new();
  // The detailed signal name connected below must match kMessageHandlerName, or page messages
  // would reach no handler.
  webkit_user_content_manager_register_script_message_handler(b.content, kMessageHandlerName);
  // Injected into the top frame at document start, so chrome.webview.postMessage exists before any
  // page script runs.
  WebKitUserScript* shim = webkit_user_script_new(kPostMessageShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(b.content, shim);
  webkit_user_script_unref(shim);
  g_signal_connect(b.content, "script-message-received::vrtfWebMessage", G_CALLBACK(OnScriptMessage), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  // Together with OnCreateWindow returning null, this keeps pages to the single view.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Software rendering: the same picture on every display, virtual ones included.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The view is built from the shared context, content manager and settings; ref_sink makes this
  // program its owner, so it survives MoveView removing it from a container.
  b.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", b.context, "user-content-manager",
                                        b.content, "settings", settings, nullptr));
  g_object_ref_sink(b.view);
  g_object_unref(settings);
  g_signal_connect(b.view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(b.view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(b.view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors), nullptr);
  g_signal_connect(b.view, "create", G_CALLBACK(OnCreateWindow), nullptr);
  gtk_widget_show(GTK_WIDGET(b.view));
  // An offscreen toplevel keeps the view realized while no window shows it; its 1008×729 size is
  // the page size during the blank load.
  b.holder = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(b.holder), 1008, 729);
  gtk_container_add(GTK_CONTAINER(b.holder), GTK_WIDGET(b.view));
  gtk_widget_show(b.holder);
  // The web process starts with the first load.
  webkit_web_view_load_uri(b.view, "about:blank");
  return b;
}

// Reparents the shared view. Removing it drops only the container's reference, because
// BrowserFor's own reference keeps it alive. If the view is already in aTo, nothing happens.
void MoveView(GtkWidget* aTo) {
  GtkWidget* view = GTK_WIDGET(gBrowser->view);
  GtkWidget* from = gtk_widget_get_parent(view);
  if (from == aTo) return;
  if (from) gtk_container_remove(GTK_CONTAINER(from), view);
  gtk_container_add(GTK_CONTAINER(aTo), view);
  gtk_widget_show(view);
}

// ---- message boxes ----

struct Box {
  GtkWidget* dialog = nullptr;
  uint64_t window = 0;
  // Set when the library asked to hear box.shown; reported keeps that event to at most one per
  // box.
  bool reportShown = false;
  bool reported = false;
  std::string text;
};

// Keyed by the library's box id, which is also passed as the dialog's signal data.
std::map<uint64_t, Box> gBoxes;

// Sends exactly one box.answer per box. The entry is erased and the dialog's handlers are
// disconnected before destroying it, so destruction cannot re-enter through response. An unknown
// id does nothing.
void EndBox(uint64_t aId, const char* aAnswer) {
  auto found = gBoxes.find(aId);
  if (found == gBoxes.end()) return;
  GtkWidget* dialog = found->second.dialog;
  gBoxes.erase(found);
  g_signal_handlers_disconnect_by_data(dialog, reinterpret_cast<gpointer>(aId));
  gtk_widget_destroy(dialog);
  Event(aId, "box.answer", {{"answer", aAnswer}});
}

void OnBoxResponse(GtkDialog*, gint aResponse, gpointer aId) {
  // Close buttons, Escape and the window manager's close all arrive as other responses and become
  // "none".
  const char* answer = aResponse == GTK_RESPONSE_YES ? "yes"
                       : aResponse == GTK_RESPONSE_NO ? "no"
                       : aResponse == GTK_RESPONSE_OK ? "ok"
                                                      : "none";
  EndBox(reinterpret_cast<uint64_t>(aId), answer);
}

void OnBoxMapped(GtkWidget*, gpointer aId) {
  auto found = gBoxes.find(reinterpret_cast<uint64_t>(aId));
  // map may fire more than once; the reported flag limits box.shown to the first time.
  if (found == gBoxes.end() || !found->second.reportShown || found->second.reported) return;
  found->second.reported = true;
  Event(found->first, "box.shown");
}

// The boxes over window aWindow go with it: nobody can answer them any more.
void EndBoxesOf(uint64_t aWindow) {
  // Ids are collected first because EndBox erases from gBoxes, which would break iterating it
  // directly.
  std::vector<uint64_t> ids;
  for (auto& [id, box] : gBoxes) {
    if (box.window == aWindow) ids.push_back(id);
  }
  for (uint64_t id : ids) EndBox(id, "none");
}

// ---- browser windows ----

struct Window {
  uint64_t id = 0;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* labelBox = nullptr;
  GtkWidget* label = nullptr;
  // Remembered so ApplyCursor can set it again once the window has a GdkWindow.
  bool waitCursor = false;
  // wasActive and lostFocus together suppress the first activation and report later ones (see
  // OnActiveChanged).
  bool wasActive = false;
  bool lostFocus = false;
  // True while the shared view sits in this window's overlay; navigate, script and showBrowser act
  // only then.
  bool ownsBrowser = false;
  // Only read by Describe; set by window.showBrowser.
  bool browserShown = false;
};

// The map owns each Window; DestroyWindow moves it out before tearing down its widget.
std::map<uint64_t, std::unique_ptr<Window>> gWindows;

Window* FindWindow(uint64_t aId) {
  auto found = gWindows.find(aId);
  return found == gWindows.end() ? nullptr : found->second.get();
}

void ApplyCursor(Window& aWindow) {
  // Before the window is realized there is no GdkWindow and nothing happens; window.show calls
  // this again after show_all.
  GdkWindow* surface = gtk_widget_get_window(aWindow.window);
  if (!surface) return;
  // A null cursor restores the default, so turning wait off undoes the wait cursor.
  GdkCursor* cursor = aWindow.waitCursor ? gdk_cursor_new_from_name(gdk_window_get_display(surface), "wait") : nullptr;
  gdk_window_set_cursor(surface, cursor);
  if (cursor) g_object_unref(cursor);
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer aId) {
  // The library decides: it asks the close question and hides the window if it may close.
  Event(reinterpret_cast<uint64_t>(aId), "window.closeQuery");
  // TRUE stops GTK from destroying the window.
  return TRUE;
}

void OnHide(GtkWidget*, gpointer aId) {
  // Any hide, whether from window.hide or a close the library allowed, answers the window's open
  // boxes with "none" before reporting window.hidden.
  const uint64_t id = reinterpret_cast<uint64_t>(aId);
  EndBoxesOf(id);
  Event(id, "window.hidden");
}

void OnActiveChanged(GObject* aWindow, GParamSpec*, gpointer aId) {
  Window* w = FindWindow(reinterpret_cast<uint64_t>(aId));
  if (!w) return;
  // Example: show makes it active (wasActive, no event); switching away sets lostFocus; coming
  // back sends window.activated. A deactivation before the first activation sets nothing.
  bool active = gtk_window_is_active(GTK_WINDOW(aWindow));
  if (!active) {
    if (w->wasActive) w->lostFocus = true;
    return;
  }
  w->wasActive = true;
  // The first focus belongs to the activation the library reported on show.
  if (!w->lostFocus) return;
  w->lostFocus = false;
  Event(w->id, "window.activated");
}

// A picture of the window, for the demo: VRTF_WINDOW_SCREENSHOT names the PNG file.
gboolean SaveScreenshot(gpointer aId) {
  // A one-shot timeout: it always returns G_SOURCE_REMOVE, and does nothing if the window, the
  // path or its GdkWindow is missing.
  Window* w = FindWindow(reinterpret_cast<uint64_t>(aId));
  const char* path = std::getenv("VRTF_WINDOW_SCREENSHOT");
  if (!w || !path || !*path) return G_SOURCE_REMOVE;
  GdkWindow* surface = gtk_widget_get_window(w->window);
  if (!surface) return G_SOURCE_REMOVE;
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
  if (pixels) {
    // Captures the window's own area at its current size; a failed capture or save is silent.
    gdk_pixbuf_save(pixels, path, "png", nullptr, nullptr);
    g_object_unref(pixels);
  }
  return G_SOURCE_REMOVE;
}

void CreateWindow(uint64_t aId, const json& aMessage) {
  // Builds the window without showing it; window.show maps it, and the browser arrives later
  // through createBrowser.
  auto w = std::make_unique<Window>();
  w->id = aId;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // This program owns a reference, which DestroyWindow releases after gtk_widget_destroy.
  g_object_ref_sink(w->window);
  gtk_window_set_title(GTK_WINDOW(w->window), aMessage.value("caption", "").c_str());
  // Missing members default to an 800×600 window with an empty caption.
  gtk_window_set_default_size(GTK_WINDOW(w->window), aMessage.value("width", 800), aMessage.value("height", 600));
  gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  gtk_window_set_modal(GTK_WINDOW(w->window), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(w->window), TRUE);

  w->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(w->window), w->overlay);
  // The wait text covers the browser: the page loads in a mapped, visible view (timers and
  // rendering run as for a shown page) while the user still sees the text.
  w->labelBox = gtk_event_box_new();
  // The name is the CSS selector below; the theme's background makes the label box opaque, so it
  // hides the browser beneath it.
  gtk_widget_set_name(w->labelBox, "vrtf-wait-label");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "#vrtf-wait-label { background-color: @theme_bg_color; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w->labelBox), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  w->label = gtk_label_new(aMessage.value("label", "").c_str());
  PangoAttrList* attributes = pango_attr_list_new();
  // The "font" member is a Pango description such as the default "Sans 18", applied as a label
  // attribute.
  PangoFontDescription* font = pango_font_description_from_string(aMessage.value("font", "Sans 18").c_str());
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
  pango_font_description_free(font);
  gtk_label_set_attributes(GTK_LABEL(w->label), attributes);
  pango_attr_list_unref(attributes);
  gtk_widget_set_halign(w->label, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(w->label, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(w->labelBox), w->label);
  // The label box is an overlay; MoveView later puts the browser in as the overlay's main child.
  gtk_overlay_add_overlay(GTK_OVERLAY(w->overlay), w->labelBox);

  // The window id travels as the pointer value; handlers cast it back, and DestroyWindow uses it
  // to disconnect them all.
  gpointer id = reinterpret_cast<gpointer>(aId);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(OnDeleteEvent), id);
  g_signal_connect(w->window, "hide", G_CALLBACK(OnHide), id);
  g_signal_connect(w->window, "notify::is-active", G_CALLBACK(OnActiveChanged), id);
  gWindows[aId] = std::move(w);
}

// The browser returns to its hidden holder, with nothing of this window's page left loaded.
void ReleaseBrowser(Window& aWindow) {
  // Does nothing unless this window holds the browser.
  if (!aWindow.ownsBrowser || !gBrowser) return;
  aWindow.ownsBrowser = false;
  // Owner is cleared before stopping, so the events of the stopped load and the blank page reach
  // no window.
  gBrowser->owner = 0;
  webkit_web_view_stop_loading(gBrowser->view);
  MoveView(gBrowser->holder);
  // The blank load also serves as the load a next HandOver waits for.
  webkit_web_view_load_uri(gBrowser->view, "about:blank");
}

void DestroyWindow(uint64_t aId) {
  auto found = gWindows.find(aId);
  if (found == gWindows.end()) return;
  // The window is moved out of the map first, so FindWindow no longer finds it while it is torn
  // down.
  std::unique_ptr<Window> w = std::move(found->second);
  gWindows.erase(found);
  EndBoxesOf(aId);
  ReleaseBrowser(*w);
  // Disconnecting before destroy keeps the signals raised during destruction away from OnHide and
  // the other handlers.
  g_signal_handlers_disconnect_by_data(w->window, reinterpret_cast<gpointer>(aId));
  gtk_widget_destroy(w->window);
  g_object_unref(w->window);
}

struct Clearing {
  // Carries the window id through the asynchronous clear; OnDataCleared takes ownership and frees
  // it.
  uint64_t window;
};

// The browser goes into the window once no load of its own (the blank page) is under way: a load
// still running would be reported to the window as its page's.
void HandOver(uint64_t aWindow) {
  Window* w = FindWindow(aWindow);
  // The window may have been destroyed, or the browser dropped, while the clear or the blank load
  // ran; then nothing happens.
  if (!w || !gBrowser) return;
  // A running load, such as the blank page from BrowserFor or ReleaseBrowser, defers the
  // hand-over; OnLoadChanged resumes it when that load finishes.
  if (webkit_web_view_is_loading(gBrowser->view)) {
    gBrowser->waitingWindow = aWindow;
    return;
  }
  w->ownsBrowser = true;
  gBrowser->owner = w->id;
  MoveView(w->overlay);
  // The wait text stays over the browser until the form shows.
  gtk_overlay_reorder_overlay(GTK_OVERLAY(w->overlay), w->labelBox, -1);
  // Result 0 means success; CreateBrowser sends a nonzero result itself when asked to fail.
  Event(w->id, "window.browserCreated", {{"result", 0}});
}

gboolean HandOverLater(gpointer aWindow) {
  HandOver(reinterpret_cast<uint64_t>(aWindow));
  return G_SOURCE_REMOVE;
}

void OnDataCleared(GObject* aManager, GAsyncResult* aResult, gpointer aData) {
  // The unique_ptr frees the carrier on every path.
  std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(aData));
  GError* error = nullptr;
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(aManager), aResult, &error);
  if (error) g_error_free(error);  // what could be cleared is; the form still starts
  HandOver(clearing->window);
}

void CreateBrowser(Window& aWindow, const json& aMessage) {
  // A nonzero "fail" is echoed as the result without touching the browser; for example, fail 5
  // sends browserCreated with result 5.
  const int32_t fail = aMessage.value("fail", int32_t{0});
  if (fail != 0) {
    Event(aWindow.id, "window.browserCreated", {{"result", fail}});
    return;
  }
  // A browser another window still holds cannot serve this one.
  if (gBrowser && gBrowser->owner && gBrowser->owner != aWindow.id) {
    // Releasing it starts a blank load, so this window's HandOver will wait for it.
    if (Window* other = FindWindow(gBrowser->owner)) ReleaseBrowser(*other);
  }
  // A missing dataFolder reads as the empty string, and like any change of folder it rebuilds the
  // browser.
  Browser& b = BrowserFor(aMessage.value("dataFolder", ""));
  // Each form starts with no cookies or storage of earlier ones; the page loads once they are gone.
  webkit_website_data_manager_clear(b.dataManager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, OnDataCleared,
                                    new Clearing{aWindow.id});
}

void HandleWindow(const std::string& aType, uint64_t aId, const json& aMessage) {
  // Create and destroy work on the id alone; every other window message needs an existing window
  // and is ignored otherwise.
  if (aType == "window.create") {
    CreateWindow(aId, aMessage);
    return;
  }
  if (aType == "window.destroy") {
    DestroyWindow(aId);
    return;
  }
  Window* w = FindWindow(aId);
  if (!w) return;
  if (aType == "window.show") {
    // show_all also shows the label box and the view; the cursor is applied afterwards because the
    // GdkWindow now exists.
    gtk_widget_show_all(w->window);
    ApplyCursor(*w);
  } else if (aType == "window.hide") {
    gtk_widget_hide(w->window);
  } else if (aType == "window.label") {
    gtk_label_set_text(GTK_LABEL(w->label), aMessage.value("text", "").c_str());
  } else if (aType == "window.cursor") {
    w->waitCursor = aMessage.value("wait", false);
    ApplyCursor(*w);
  } else if (aType == "window.showBrowser") {
    // Hiding the wait text reveals the browser, which has been mapped and loading behind it.
    gtk_widget_hide(w->labelBox);
    w->browserShown = true;
    if (w->ownsBrowser && gBrowser) gtk_widget_grab_focus(GTK_WIDGET(gBrowser->view));
    // The screenshot is taken 1500 ms later, once per showBrowser.
    if (std::getenv("VRTF_WINDOW_SCREENSHOT")) g_timeout_add(1500, SaveScreenshot, reinterpret_cast<gpointer>(aId));
  } else if (aType == "window.createBrowser") {
    CreateBrowser(*w, aMessage);
  } else if (aType == "window.navigate") {
    if (w->ownsBrowser && gBrowser) webkit_web_view_load_uri(gBrowser->view, aMessage.value("url", "").c_str());
  } else if (aType == "window.script") {
    if (w->ownsBrowser && gBrowser) {
      const std::string script = aMessage.value("script", "");
      // Runs in the page's main world; its result and errors are discarded because no callback is
      // given.
      webkit_web_view_evaluate_javascript(gBrowser->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  } else if (aType == "window.close") {
    // Behaves like a user close: delete-event asks the library with window.closeQuery, and the
    // window stays until it is hidden or destroyed.
    gtk_window_close(GTK_WINDOW(w->window));
  }
}

void ShowBox(uint64_t aId, const json& aMessage) {
  if (!gDisplay) {
    // Without a display the box is answered at once and nothing is stored.
    Event(aId, "box.answer", {{"answer", "unavailable"}});
    return;
  }
  const std::string kind = aMessage.value("kind", "information");
  // "error" gives an error box with OK, "question" a question with Yes and No, and any other kind
  // an information box with OK.
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "question" ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = kind == "question" ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
  Box box;
  box.window = aMessage.value("window", uint64_t{0});
  Window* parent = FindWindow(box.window);
  // The parent must exist and be visible; otherwise the box is unparented with window 0, and
  // EndBoxesOf never ends it.
  if (!parent || !gtk_widget_get_visible(parent->window)) box.window = 0;
  box.text = aMessage.value("text", "");
  box.reportShown = aMessage.value("reportShown", false);
  box.dialog = gtk_message_dialog_new(box.window ? GTK_WINDOW(parent->window) : nullptr, GTK_DIALOG_MODAL, type,
                                      buttons, "%s", box.text.c_str());
  gtk_window_set_position(GTK_WINDOW(box.dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_keep_above(GTK_WINDOW(box.dialog), TRUE);
  gpointer id = reinterpret_cast<gpointer>(aId);
  g_signal_connect(box.dialog, "response", G_CALLBACK(OnBoxResponse), id);
  g_signal_connect(box.dialog, "map", G_CALLBACK(OnBoxMapped), id);
  // The pointer is copied out because box is moved into the map.
  GtkWidget* dialog = box.dialog;
  gBoxes[aId] = std::move(box);
  gtk_widget_show(dialog);
}

void RespondToBox(uint64_t aId, const std::string& aAnswer) {
  auto found = gBoxes.find(aId);
  if (found == gBoxes.end()) return;
  // An unknown answer maps to DELETE_EVENT, which OnBoxResponse reports as "none". The response
  // runs OnBoxResponse and EndBox, so the library also receives box.answer; an unknown id does
  // nothing.
  gint response = aAnswer == "yes" ? GTK_RESPONSE_YES
                  : aAnswer == "no" ? GTK_RESPONSE_NO
                  : aAnswer == "ok" ? GTK_RESPONSE_OK
                                    : GTK_RESPONSE_DELETE_EVENT;
  gtk_dialog_response(GTK_DIALOG(found->second.dialog), response);
}

// ---- the wait window ----

struct WaitWindow {
  GtkWidget* window = nullptr;
  GtkWidget* label = nullptr;
  // Each wait window has its own provider, and every wait.show reloads it.
  GtkCssProvider* style = nullptr;
};

// Keyed by the library's wait id; entries are created by wait.show and removed only by
// wait.destroy.
std::map<uint64_t, WaitWindow> gWaitWindows;

// 0x00BBGGRR as a CSS colour.
std::string CssColour(uint32_t aColour) {
  // The buffer holds '#', six hex digits and the terminator. For example, 0x00336699 gives red 99,
  // green 66, blue 33, written as "#996633".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", aColour & 0xFF, (aColour >> 8) & 0xFF, (aColour >> 16) & 0xFF);
  return text;
}

PangoFontDescription* LabelFont(int aFontPoints, bool aBold) {
  PangoFontDescription* font = nullptr;
  // The desktop's own face, as the label shows it.
  GtkSettings* settings = gDisplay ? gtk_settings_get_default() : nullptr;
  gchar* fontName = nullptr;
  if (settings) g_object_get(settings, "gtk-font-name", &fontName, nullptr);
  if (fontName) {
    font = pango_font_description_from_string(fontName);
    g_free(fontName);
  } else {
    font = pango_font_description_new();
    pango_font_description_set_family(font, "Sans");
  }
  pango_font_description_set_size(font, aFontPoints * PANGO_SCALE);
  pango_font_description_set_weight(font, aBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return font;
}

int MeasureText(const std::string& aText, int aFontPoints, bool aBold) {
  // Screen resolution when there is a screen, the usual 96 dpi otherwise.
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();
  // A fresh context per call, so the resolution set below affects only this measurement.
  PangoContext* context = pango_font_map_create_context(fontMap);
  double dpi = 96;
  if (gDisplay) {
    GdkScreen* screen = gdk_screen_get_default();
    // Only a positive resolution replaces the default of 96.
    if (screen && gdk_screen_get_resolution(screen) > 0) dpi = gdk_screen_get_resolution(screen);
  }
  pango_cairo_context_set_resolution(context, dpi);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = LabelFont(aFontPoints, aBold);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout, aText.c_str(), static_cast<int>(aText.size()));
  int width = 0, height = 0;
  // The pixel width of the laid-out text; for text with several lines, that is the widest line.
  pango_layout_get_pixel_size(layout, &width, &height);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  return width;
}

void ShowWaitWindow(uint64_t aId, const json& aLook) {
  // Without a display nothing is created and no reply is sent.
  if (!gDisplay) return;
  WaitWindow& w = gWaitWindows[aId];
  // Widgets are built once per id; later calls only restyle, retext and resize the existing
  // window.
  if (!w.window) {
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(w.window);
    gtk_window_set_decorated(GTK_WINDOW(w.window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(w.window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(w.window), TRUE);
    // The window takes no focus, is centred on every resize, and is hinted as a splash screen, so
    // it does not disturb the active window.
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(w.window), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_widget_set_name(w.window, "vrtf-wait");
    // Closing it by hand only hides it; the library's stop is what ends the wait.
    g_signal_connect(w.window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    w.label = gtk_label_new("");
    gtk_label_set_justify(GTK_LABEL(w.label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(w.label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(w.label, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(w.window), w.label);
    w.style = gtk_css_provider_new();
    // Providers act per widget, so the same provider is added to both the window, matched by name,
    // and the label, matched by the label selector.
    for (GtkWidget* widget : {w.window, w.label}) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(w.style),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
  }
  const int width = aLook.value("width", 100), height = aLook.value("height", 50);
  // For example, background 0x00FFFFFF, colour 0, points 12 and bold give "#vrtf-wait {
  // background-color: #ffffff; } label { color: #000000; font-size: 12pt; font-weight: bold; }".
  std::string css = "#vrtf-wait { background-color: " + CssColour(aLook.value("background", 0u)) +
                    "; } label { color: " + CssColour(aLook.value("colour", 0u)) +
                    "; font-size: " + std::to_string(aLook.value("points", 10)) +
                    "pt; font-weight: " + (aLook.value("bold", false) ? "bold" : "normal") + "; }";
  gtk_css_provider_load_from_data(w.style, css.c_str(), -1, nullptr);
  gtk_label_set_text(GTK_LABEL(w.label), aLook.value("text", "").c_str());
  // The default size applies before the first show; resize applies to a window already shown. Both
  // are set so either case gets the requested size.
  gtk_window_set_default_size(GTK_WINDOW(w.window), width, height);
  gtk_window_resize(GTK_WINDOW(w.window), width, height);
  gtk_widget_show_all(w.window);
}

void DestroyWaitWindow(uint64_t aId) {
  auto found = gWaitWindows.find(aId);
  if (found == gWaitWindows.end()) return;
  // Destroy first, then release the reference from ref_sink and the provider from
  // gtk_css_provider_new.
  gtk_widget_destroy(found->second.window);
  g_object_unref(found->second.window);
  g_object_unref(found->second.style);
  gWaitWindows.erase(found);
}

// ---- the tray icon ----

// GTK 3's status icon is the notification-area icon that X11 desktops still embed; it is
// deprecated only in favour of desktop-specific services.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

std::map<uint64_t, GtkStatusIcon*> gTrayIcons;

void ShowTrayIcon(uint64_t aId, const json& aMessage) {
  if (!gDisplay) return;
  // A reference into the map, so a new icon is stored under the id.
  GtkStatusIcon*& icon = gTrayIcons[aId];
  if (!icon) icon = gtk_status_icon_new();
  gtk_status_icon_set_from_icon_name(icon, aMessage.value("icon", "dialog-information").c_str());
  gtk_status_icon_set_tooltip_text(icon, aMessage.value("tip", "").c_str());
  gtk_status_icon_set_visible(icon, TRUE);
}

void RemoveTrayIcon(uint64_t aId) {
  auto found = gTrayIcons.find(aId);
  if (found == gTrayIcons.end()) return;
  // Hidden before the last reference goes, so it leaves the tray even if something else still
  // holds the icon.
  gtk_status_icon_set_visible(found->second, FALSE);
  g_object_unref(found->second);
  gTrayIcons.erase(found);
}

std::string TrayTip(uint64_t aId) {
  auto found = gTrayIcons.find(aId);
  // An unknown or hidden icon reads as the empty tip.
  if (found == gTrayIcons.end() || !gtk_status_icon_get_visible(found->second)) return "";
  gchar* text = gtk_status_icon_get_tooltip_text(found->second);
  std::string tip = text ? text : "";
  g_free(text);
  return tip;
}

G_GNUC_END_IGNORE_DEPRECATIONS

// ---- describe: what is shown, for tests ----

guint32 PixelAt(GdkPixbuf* aPixels, int aX, int aY) {
  // Packs the first three channels as 0xRRGGBB; for example, a white pixel (255, 255, 255) gives
  // 0xFFFFFF.
  const guchar* p = gdk_pixbuf_get_pixels(aPixels) + aY * gdk_pixbuf_get_rowstride(aPixels) +
                    aX * gdk_pixbuf_get_n_channels(aPixels);
  return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

json DescribeWaitWindow(GtkWidget* aWindow) {
  // Counts as visible only when both shown and mapped.
  json shown = {{"visible", gtk_widget_get_visible(aWindow) && gtk_widget_get_mapped(aWindow)},
                {"decorated", static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(aWindow)))}};
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(aWindow));
  if (GTK_IS_LABEL(label)) shown["text"] = gtk_label_get_text(GTK_LABEL(label));
  // Without a visible window there is no geometry or pixel data, so only the visibility,
  // decoration and text are reported.
  if (!shown["visible"].get<bool>()) return shown;
  GdkWindow* surface = gtk_widget_get_window(aWindow);
  int width = gdk_window_get_width(surface), height = gdk_window_get_height(surface), x = 0, y = 0;
  gdk_window_get_origin(surface, &x, &y);
  GdkRectangle screen{};
  // Screen size is the primary monitor's geometry, for checking the centring.
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
  shown.update({{"width", width}, {"height", height}, {"x", x}, {"y", y}, {"screenWidth", screen.width},
                {"screenHeight", screen.height}});
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
  if (pixels) {
    // The background colour is read from the pixel at (1,1).
    shown["background"] = PixelAt(pixels, 1, 1);
    bool textPixels = false;
    // Stops at the first pure white pixel.
    for (int py = 0; py < height && !textPixels; ++py) {
      for (int px = 0; px < width; ++px) {
        if (PixelAt(pixels, px, py) == 0xFFFFFF) {
          textPixels = true;
          break;
        }
      }
    }
    shown["hasTextPixels"] = textPixels;
    g_object_unref(pixels);
  }
  return shown;
}

json Describe() {
  json waits = json::array(), windows = json::array(), boxes = json::array();
  for (auto& [id, w] : gWaitWindows) waits.push_back(DescribeWaitWindow(w.window));
  for (auto& [id, w] : gWindows) {
    windows.push_back({{"id", id},
                       {"visible", static_cast<bool>(gtk_widget_get_visible(w->window))},
                       {"title", gtk_window_get_title(GTK_WINDOW(w->window)) ? gtk_window_get_title(GTK_WINDOW(w->window)) : ""},
                       {"browserShown", w->browserShown}});
  }
  for (auto& [id, b] : gBoxes) {
    boxes.push_back({{"id", id}, {"text", b.text}, {"visible", static_cast<bool>(gtk_widget_get_visible(b.dialog))}, {"window", b.window}});
  }
  // browserKept is true while a browser exists, even in its holder with no owner.
  return {{"waitWindows", waits}, {"browserWindows", windows}, {"boxes", boxes}, {"browserKept", gBrowser != nullptr}};
}

// ---- the channel ----

void Handle(const json& aMessage) {
  // Unknown types are ignored; a missing id reads as 0.
  const std::string type = aMessage.value("t", "");
  const uint64_t id = aMessage.value("id", uint64_t{0});
  // Without a display, window messages get no answer at all, not even browserCreated.
  if (type.rfind("window.", 0) == 0) {
    if (gDisplay) HandleWindow(type, id, aMessage);
  } else if (type == "box.show") {
    ShowBox(id, aMessage);
  } else if (type == "box.respond") {
    RespondToBox(id, aMessage.value("answer", ""));
  } else if (type == "wait.show") {
    ShowWaitWindow(id, aMessage);
  } else if (type == "wait.hide") {
    auto found = gWaitWindows.find(id);
    if (found != gWaitWindows.end()) gtk_widget_hide(found->second.window);
  } else if (type == "wait.destroy") {
    DestroyWaitWindow(id);
  } else if (type == "wait.measure") {
    // Replies carry the request's id so the library can match them.
    Send({{"t", "reply"}, {"id", id}, {"width", MeasureText(aMessage.value("text", ""), aMessage.value("points", 10), aMessage.value("bold", false))}});
  } else if (type == "tray.show") {
    ShowTrayIcon(id, aMessage);
  } else if (type == "tray.remove") {
    RemoveTrayIcon(id);
  } else if (type == "tray.tip") {
    // Here the message id names the request, and the "icon" member names the icon whose tip is
    // read.
    Send({{"t", "reply"}, {"id", id}, {"tip", TrayTip(aMessage.value("icon", uint64_t{0}))}});
  } else if (type == "prepare") {
    // Builds the browser ahead of time, so its web process is already running when a form asks for
    // it.
    if (gDisplay) BrowserFor(aMessage.value("dataFolder", ""));
  } else if (type == "sync") {
    // What is already queued (the page's messages) is sent first. Bounded: a source that keeps
    // re-arming itself must not hold the answer back.
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    Send({{"t", "reply"}, {"id", id}});
  } else if (type == "describe") {
    json reply = gDisplay ? Describe() : json::object();
    reply["t"] = "reply";
    reply["id"] = id;
    Send(reply);
  }
}

gboolean OnChannel(gint aFd, GIOCondition, gpointer) {
  char buffer[65536];
  // Reads at most 64 KiB per wake-up; a watch on a readable socket fires again for the rest.
  ssize_t got = recv(aFd, buffer, sizeof buffer, MSG_DONTWAIT);
  // Transient conditions keep the watch and wait for the next wake-up.
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
  // The channel closed: the library unloaded, or its host ended (even by kill -9).
  if (got <= 0) _exit(0);
  gReader.Feed(buffer, static_cast<size_t>(got));
  json message;
  // Handles every complete frame now buffered; a partial frame waits for the next read.
  while (gReader.Next(message)) {
    try {
      Handle(message);
    } catch (const json::exception& e) {
      // A member of the wrong type is a broken protocol, like a broken frame.
      std::fprintf(stderr, "vrtf-window: the library sent a message that cannot be read: %s\n", e.what());
      // Status 2 marks a protocol error, unlike the 0 used when the channel closes.
      _exit(2);
    }
  }
  // A framing error is checked after handling the frames that came before it.
  if (!gReader.Error().empty()) {
    std::fprintf(stderr, "vrtf-window: the library sent %s\n", gReader.Error().c_str());
    _exit(2);
  }
  return G_SOURCE_CONTINUE;
}

// False for null and for the empty string.
bool HasText(const char* aValue) { return aValue && *aValue; }

}  // namespace
}  // namespace vrtf::window

int main(int argc, char** argv) {
  using namespace vrtf::window;
  gChannel = -1;
  for (int i = 1; i < argc; ++i) {
    // "--channel-fd=" is 13 characters, and the number follows it; the last occurrence wins, and a
    // non-numeric value reads as 0.
    if (std::strncmp(argv[i], "--channel-fd=", 13) == 0) gChannel = std::atoi(argv[i] + 13);
  }
  if (gChannel < 0) {
    std::fprintf(stderr, "vrtf-window: started by the library only (--channel-fd=N missing)\n");
    return 2;
  }
  std::string unavailable;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // With neither variable set, GTK is not initialised at all, and every later GTK path is guarded
  // by gDisplay.
  if (!HasText(display) && !HasText(wayland)) {
    unavailable = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  } else if (!gtk_init_check(&argc, &argv) || !gdk_display_get_default()) {
    unavailable = std::string("cannot open display ") + (HasText(display) ? display : wayland);
  } else {
    gDisplay = true;
  }
  // The watch is installed before the hello, so the library's first messages find a reader. An
  // empty "unavailable" in the hello means a display is open.
  g_unix_fd_add(gChannel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnChannel, nullptr);
  Send({{"t", "hello"}, {"unavailable", unavailable}});
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Runs until a closed channel, a failed send or a protocol error calls _exit.
  g_main_loop_run(loop);
  return 0;
}
