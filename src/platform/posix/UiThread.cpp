#include "platform/UiThread.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

struct UiThreadState {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  std::thread::id id;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  bool running = false;
  // The thread runs GLib's default context, which GTK needs; false when another thread of the
  // process already runs it (a host using GTK itself), and windows are then unavailable.
  bool ownsDefaultContext = false;
  UiErrorHandler errorHandler;

  // Only touched on the UI thread.
  bool gtkTried = false;
  bool gtkReady = false;
  int callbackDepth = 0;

  ~UiThreadState() {
    // The library is going away without an explicit stop (process exit): end the thread first.
    StopUiThread();
  }
};

UiThreadState gState;

void ThreadMain() {
  GMainContext* defaultContext = g_main_context_default();
  GMainContext* context = defaultContext;
  bool ownsDefault = g_main_context_acquire(defaultContext);
  if (!ownsDefault) context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    gState.context = context;
    gState.loop = loop;
    gState.ownsDefaultContext = ownsDefault;
    gState.id = std::this_thread::get_id();
    gState.running = true;
  }
  gState.changed.notify_all();
  g_main_loop_run(loop);
  // Work queued after the stop request still runs, so no waiting caller is left behind.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  if (ownsDefault) {
    g_main_context_release(defaultContext);
  } else {
    g_main_context_unref(context);
  }
}

// Returns the running thread's context, starting the thread when needed.
GMainContext* StartedContext() {
  std::unique_lock<std::mutex> lock(gState.mutex);
  if (!gState.running) {
    if (gState.thread.joinable()) gState.thread.join();
    gState.thread = std::thread(ThreadMain);
    gState.changed.wait(lock, [] { return gState.running; });
  }
  return gState.context;
}

struct QueuedWork {
  std::function<void()> work;
};

gboolean RunQueuedWork(gpointer aData) {
  RunUiCallback(static_cast<QueuedWork*>(aData)->work);
  return G_SOURCE_REMOVE;
}

void FreeQueuedWork(gpointer aData) { delete static_cast<QueuedWork*>(aData); }

void Queue(GMainContext* aContext, std::function<void()> aWork) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunQueuedWork, new QueuedWork{std::move(aWork)}, FreeQueuedWork);
  g_source_attach(source, aContext);
  g_source_unref(source);
}

// GTK, GDK and WebKit keep threads and main-context sources of their own once used; they must stay
// mapped even when this library is unloaded.
void PinGuiLibraries() {
  for (const char* name : {"libgtk-3.so.0", "libgdk-3.so.0", "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0"}) {
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

bool HasText(const char* aValue) { return aValue && *aValue; }

// Pinned from load on, window or not: their constructors keep allocations that an unload of this
// library would otherwise strand (a leak in every host that loads and unloads the library).
const bool gGuiLibrariesPinned = (PinGuiLibraries(), true);

}  // namespace

void RunUiCallback(const std::function<void()>& aCallback) {
  ++gState.callbackDepth;
  std::string message;
  bool failed = false;
  try {
    aCallback();
  } catch (const std::exception& e) {
    failed = true;
    message = e.what();
  } catch (...) {
    failed = true;
  }
  --gState.callbackDepth;
  if (!failed) return;
  UiErrorHandler handler;
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    handler = gState.errorHandler;
  }
  if (!handler) return;
  try {
    handler(message);
  } catch (...) {
  }
}

int UiCallbackDepth() { return gState.callbackDepth; }

bool EnsureWindowing() { return WindowingUnavailableReason().empty(); }

std::string WindowingUnavailableReason() {
  if (!IsUiThread()) {
    std::string reason;
    RunOnUiThread([&reason] { reason = WindowingUnavailableReason(); });
    return reason;
  }
  if (!gState.ownsDefaultContext) return "the process's GTK main context is run by another thread";
  if (gState.gtkReady) return "";
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!HasText(display) && !HasText(wayland)) return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  // A library must not change the host's locale, which gtk_init does unless told not to.
  if (!gState.gtkTried && !gdk_display_get_default()) gtk_disable_setlocale();
  gState.gtkTried = true;
  if (!gtk_init_check(nullptr, nullptr) || !gdk_display_get_default()) {
    return std::string("cannot open display ") + (HasText(display) ? display : wayland);
  }
  PinGuiLibraries();
  gState.gtkReady = true;
  return "";
}

void PostToUiThread(std::function<void()> aWork) { Queue(StartedContext(), std::move(aWork)); }

namespace {

// Hands aWork to aSchedule, which makes it run on the UI thread, and waits until it has run.
void RunScheduledAndWait(const std::function<void(std::function<void()>)>& aSchedule,
                         const std::function<void()>& aWork) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr error;
  aSchedule([&] {
    try {
      aWork();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(mutex);
    finished = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return finished; });
  if (error) std::rethrow_exception(error);
}

}  // namespace

void RunOnUiThread(const std::function<void()>& aWork) {
  if (IsUiThread()) {
    aWork();
    return;
  }
  RunScheduledAndWait([](std::function<void()> aWrapped) { Queue(StartedContext(), std::move(aWrapped)); }, aWork);
}

namespace {

struct DeferredTeardown {
  std::function<void()> work;
};

gboolean RunWhenOutsideHandlers(gpointer aData) {
  auto* teardown = static_cast<DeferredTeardown*>(aData);
  // Called from the main loop itself this is depth 0; inside a nested loop some handler is still
  // on the stack and the work waits for it to return.
  if (gState.callbackDepth > 0) return G_SOURCE_CONTINUE;
  RunUiCallback(teardown->work);
  return G_SOURCE_REMOVE;
}

void FreeTeardown(gpointer aData) { delete static_cast<DeferredTeardown*>(aData); }

}  // namespace

void RunOnUiThreadOutsideHandlers(const std::function<void()>& aWork) {
  if (IsUiThread()) {  // nothing to wait for on the UI thread itself
    aWork();
    return;
  }
  RunScheduledAndWait(
      [](std::function<void()> aWrapped) {
        GSource* source = g_timeout_source_new(5);
        g_source_set_callback(source, RunWhenOutsideHandlers, new DeferredTeardown{std::move(aWrapped)}, FreeTeardown);
        g_source_attach(source, StartedContext());
        g_source_unref(source);
      },
      aWork);
}

bool IsUiThread() {
  std::lock_guard<std::mutex> guard(gState.mutex);
  return gState.running && gState.id == std::this_thread::get_id();
}

void StopUiThread() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    if (!gState.running) {
      thread = std::move(gState.thread);
    } else {
      if (gState.id == std::this_thread::get_id()) return;
      GMainLoop* loop = gState.loop;
      Queue(gState.context, [loop] { g_main_loop_quit(loop); });
      thread = std::move(gState.thread);
    }
  }
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.running = false;
  gState.context = nullptr;
  gState.loop = nullptr;
  gState.id = std::thread::id();
}

void SetUiErrorHandler(UiErrorHandler aHandler) {
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.errorHandler = std::move(aHandler);
}

}  // namespace vrtf::platform
