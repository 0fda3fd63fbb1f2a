#include "platform/UiThread.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win32/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

constexpr UINT kRunQueuedWork = WM_APP + 1;
constexpr UINT kStopLoop = WM_APP + 2;
constexpr UINT_PTR kTeardownTimer = 1;
constexpr UINT_PTR kFirstWorkTimer = 0x100;  // StartUiTimer's timers have ids from here on
const wchar_t kWindowClass[] = L"VrtfUiThreadMessages";

// The library's UI thread: a message loop with a message-only window that runs queued work. Modal
// loops (message boxes) dispatch to the same window, so queued work also runs while a box is up.
struct UiThreadState {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  std::thread::id id;
  HWND window = nullptr;
  HANDLE handle = nullptr;  // the thread's own, signalled when it ends
  bool running = false;
  std::deque<std::function<void()>> queue;
  std::deque<std::function<void()>> teardowns;  // wait until no callback is under way
  UiErrorHandler errorHandler;
  std::map<uint64_t, std::function<void()>> timers;  // StartUiTimer's, until they run or are cancelled
  uint64_t lastTimer = 0;
  int callbackDepth = 0;  // only touched on the UI thread

  ~UiThreadState() { StopUiThread(); }
};

UiThreadState gState;

void RunQueue(std::deque<std::function<void()>>& aQueue) {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> guard(gState.mutex);
      if (aQueue.empty()) return;
      work = std::move(aQueue.front());
      aQueue.pop_front();
    }
    RunUiCallback(work);
  }
}

LRESULT CALLBACK MessageWindowProc(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
  switch (aMessage) {
    case kRunQueuedWork:
      RunQueue(gState.queue);
      return 0;
    case WM_TIMER:
      if (aWParam >= kFirstWorkTimer) {
        KillTimer(aWindow, aWParam);
        std::function<void()> work;
        {
          std::lock_guard<std::mutex> guard(gState.mutex);
          const auto timer = gState.timers.find(aWParam - kFirstWorkTimer);
          if (timer == gState.timers.end()) return 0;  // cancelled
          work = std::move(timer->second);
          gState.timers.erase(timer);
        }
        RunUiCallback(work);
        return 0;
      }
      if (aWParam == kTeardownTimer && gState.callbackDepth == 0) {
        KillTimer(aWindow, kTeardownTimer);
        RunQueue(gState.teardowns);
      }
      return 0;
    case kStopLoop:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(aWindow, aMessage, aWParam, aLParam);
  }
}

void ThreadMain() {
  // Windows of this thread need this library's code for as long as the thread runs: the library
  // stays loaded for the process from here on, and is never unloaded under a running loop.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadMain), &self);
  HANDLE handle = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, SYNCHRONIZE, FALSE, 0);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = MessageWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                                nullptr);
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    gState.window = window;
    gState.handle = handle;
    gState.id = std::this_thread::get_id();
    gState.running = true;
  }
  gState.changed.notify_all();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Work queued after the stop request still runs, so no waiting caller is left behind.
  RunQueue(gState.queue);
  RunQueue(gState.teardowns);
  DestroyWindow(window);
}

HWND StartedWindow() {
  std::unique_lock<std::mutex> lock(gState.mutex);
  if (!gState.running) {
    if (gState.thread.joinable()) gState.thread.join();
    gState.thread = std::thread(ThreadMain);
    gState.changed.wait(lock, [] { return gState.running; });
  }
  return gState.window;
}

void Queue(std::function<void()> aWork) {
  HWND window = StartedWindow();
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    gState.queue.push_back(std::move(aWork));
  }
  PostMessageW(window, kRunQueuedWork, 0, 0);
}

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

// A Windows process always has its desktop; a service without one fails to create windows, and
// each window reports that itself.
std::string WindowingUnavailableReason() { return ""; }

void PostToUiThread(std::function<void()> aWork) { Queue(std::move(aWork)); }

void RunOnUiThread(const std::function<void()>& aWork) {
  if (IsUiThread()) {
    aWork();
    return;
  }
  RunScheduledAndWait([](std::function<void()> aWrapped) { Queue(std::move(aWrapped)); }, aWork);
}

void RunOnUiThreadOutsideHandlers(const std::function<void()>& aWork) {
  if (IsUiThread()) {
    aWork();
    return;
  }
  RunScheduledAndWait(
      [](std::function<void()> aWrapped) {
        HWND window = StartedWindow();
        {
          std::lock_guard<std::mutex> guard(gState.mutex);
          gState.teardowns.push_back(std::move(aWrapped));
        }
        // Checked every 5 ms by the timer, which only fires where the loop is, not a handler.
        SetTimer(window, kTeardownTimer, 5, nullptr);
      },
      aWork);
}

bool IsUiThread() {
  std::lock_guard<std::mutex> guard(gState.mutex);
  return gState.running && gState.id == std::this_thread::get_id();
}

void StopUiThread() {
  std::thread thread;
  HANDLE handle = nullptr;
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    if (gState.running && gState.id == std::this_thread::get_id()) return;
    if (gState.running) PostMessageW(gState.window, kStopLoop, 0, 0);
    thread = std::move(gState.thread);
    handle = gState.handle;
    gState.handle = nullptr;
  }
  // At process exit Windows has already ended the thread: its handle is signalled, and the wait
  // returns at once.
  if (handle) {
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.running = false;
  gState.window = nullptr;
  gState.id = std::thread::id();
}

uint64_t StartUiTimer(int aMilliseconds, std::function<void()> aWork) {
  uint64_t timer;
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    timer = ++gState.lastTimer;
    gState.timers.emplace(timer, std::move(aWork));
  }
  // A window's timers are set on the thread that owns the window.
  const UINT delay = static_cast<UINT>(aMilliseconds > 0 ? aMilliseconds : 0);
  Queue([timer, delay] { SetTimer(gState.window, kFirstWorkTimer + static_cast<UINT_PTR>(timer), delay, nullptr); });
  return timer;
}

void CancelUiTimer(uint64_t aTimer) {
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.timers.erase(aTimer);
}

void SetUiErrorHandler(UiErrorHandler aHandler) {
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.errorHandler = std::move(aHandler);
}

}  // namespace vrtf::platform
