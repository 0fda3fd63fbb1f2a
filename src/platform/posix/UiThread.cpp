/*
 * Runs one background UI thread serving posted work, timers and messages from the window program,
 * all kept in gState under a single mutex. Queueing work or a timer starts the thread when needed,
 * and a pipe wakes its poll whenever something new arrives. Work posted outside handlers runs only
 * while callbackDepth is zero, that is, when no UI callback or nested loop is under way.
 * StopUiThread lets the queues drain before joining.
 */
#include "platform/UiThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  Clock::time_point due;
  std::function<void()> work;
};

struct UiThreadState {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  std::thread::id id;
  bool running = false;
  bool stopping = false;
  std::deque<std::function<void()>> queue;
  // Work that waits until no handler is under way (window teardown).
  std::deque<std::function<void()>> outsideHandlers;
  std::map<uint64_t, Timer> timers;
  // Ids start at 1 and only grow, so 0 never names a timer.
  uint64_t nextTimer = 1;
  // [0] is polled by the UI thread, [1] written by Wake; both are non-blocking.
  int wake[2] = {-1, -1};
  UiErrorHandler errorHandler;

  // Only touched on the UI thread.
  int callbackDepth = 0;

  ~UiThreadState() {
    // The library is going away without an explicit stop (process exit): end the thread first.
    StopUiThread();
  }
};

UiThreadState gState;

void Wake() {
  char byte = 1;
  if (gState.wake[1] >= 0) {
    ssize_t written = write(gState.wake[1], &byte, 1);
    (void)written;  // a full pipe already wakes the thread
  }
}

// One turn of the loop: waits at most aTimeoutMs (-1: until something happens), then runs the
// queued work, the timers that are due and the program's events.
void Iterate(int aTimeoutMs) {
  int timeout = aTimeoutMs;
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    if (!gState.queue.empty() || (!gState.outsideHandlers.empty() && gState.callbackDepth == 0)) {
      timeout = 0;
    }
    for (auto& [id, timer] : gState.timers) {
      // Adding 1 rounds up so poll does not wake just before the timer is due: 2.4 ms left
      // truncates to 2 and waits 3.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - Clock::now()).count() + 1;
      if (left < 0) left = 0;
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
  }
  pollfd fds[2] = {{gState.wake[0], POLLIN, 0}, {WindowChannelFd(), POLLIN, 0}};
  int count = fds[1].fd >= 0 ? 2 : 1;
  if (poll(fds, count, timeout) > 0 && (fds[0].revents & POLLIN)) {
    char buffer[64];
    // Every wake byte is drained so the next poll can block again.
    while (read(gState.wake[0], buffer, sizeof buffer) > 0) {
    }
  }
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> guard(gState.mutex);
      if (gState.queue.empty()) break;
      work = std::move(gState.queue.front());
      gState.queue.pop_front();
    }
    RunUiCallback(work);
  }
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> guard(gState.mutex);
      // One due timer per pass, run without the lock, so its work may start or cancel timers; each
      // pass scans from the start again.
      for (auto it = gState.timers.begin(); it != gState.timers.end(); ++it) {
        if (it->second.due <= Clock::now()) {
          work = std::move(it->second.work);
          gState.timers.erase(it);
          break;
        }
      }
    }
    if (!work) break;
    RunUiCallback(work);
  }
  if (count == 2 && fds[1].revents) ReadWindowChannel();
  // Called from the main loop itself this is depth 0; inside a nested loop some handler is still
  // on the stack and the work waits for it to return.
  while (gState.callbackDepth == 0) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> guard(gState.mutex);
      if (gState.outsideHandlers.empty()) break;
      work = std::move(gState.outsideHandlers.front());
      gState.outsideHandlers.pop_front();
    }
    RunUiCallback(work);
  }
}

void ThreadMain() {
  while (true) {
    {
      std::lock_guard<std::mutex> guard(gState.mutex);
      // Ends only once stopping is set and both queues are empty; pending timers are not waited
      // for.
      if (gState.stopping && gState.queue.empty() && gState.outsideHandlers.empty()) break;
    }
    Iterate(-1);
  }
  CloseWindowChannel();
}

void StartThread(std::unique_lock<std::mutex>& aLock) {
  if (gState.running) return;
  // A thread from an earlier stop is joined before a new one starts.
  if (gState.thread.joinable()) gState.thread.join();
  if (gState.wake[0] < 0) {
    if (pipe2(gState.wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot start the UI thread");
  }
  gState.stopping = false;
  gState.running = true;
  gState.thread = std::thread(ThreadMain);
  // Recorded under the caller's lock, so IsUiThread sees the id together with running.
  gState.id = gState.thread.get_id();
  (void)aLock;
}

void Queue(std::function<void()> aWork, bool aOutsideHandlers = false) {
  {
    std::unique_lock<std::mutex> lock(gState.mutex);
    StartThread(lock);
    (aOutsideHandlers ? gState.outsideHandlers : gState.queue).push_back(std::move(aWork));
  }
  Wake();
}

// Hands aWork to the UI thread and waits until it has run; an error it raises reaches the caller.
void RunScheduledAndWait(const std::function<void()>& aWork, bool aOutsideHandlers) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr error;
  // The task captures locals by reference; the wait below keeps them alive until it has run.
  Queue(
      [&] {
        try {
          aWork();
        } catch (...) {
          error = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(mutex);
        finished = true;
        done.notify_all();
      },
      aOutsideHandlers);
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return finished; });
  if (error) std::rethrow_exception(error);
}

bool HasText(const char* aValue) { return aValue && *aValue; }

}  // namespace

void RunUiCallback(const std::function<void()>& aCallback) {
  // The depth counts callbacks on the stack, which outside-handler work waits on.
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
    // The handler is copied under the lock and called without it, so it may install another
    // handler.
    handler = gState.errorHandler;
  }
  if (!handler) return;
  try {
    handler(message);
  } catch (...) {
  }
}

int UiCallbackDepth() { return gState.callbackDepth; }

bool RunUiLoopUntil(const std::function<bool()>& aDone, int aTimeoutMs) {
  // A negative timeout waits without limit.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(aTimeoutMs < 0 ? 0 : aTimeoutMs);
  while (!aDone()) {
    int left = -1;
    if (aTimeoutMs >= 0) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (remaining <= 0) return false;
      left = static_cast<int>(remaining);
    }
    // Nested: a callback is on the stack; what waits for the outside stays queued.
    ++gState.callbackDepth;
    Iterate(left);
    --gState.callbackDepth;
  }
  return true;
}

bool EnsureWindowing() { return WindowingUnavailableReason().empty(); }

std::string WindowingUnavailableReason() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Without a display the program is not even started for windows.
  if (!HasText(display) && !HasText(wayland)) return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  std::string reason;
  RunOnUiThread([&reason] {
    // The window program is started on the UI thread, which also reads its channel.
    reason = StartWindowProgram();
    if (reason.empty()) reason = WindowProgramDisplayProblem();
  });
  return reason;
}

void PostToUiThread(std::function<void()> aWork) { Queue(std::move(aWork)); }

void RunOnUiThread(const std::function<void()>& aWork) {
  // Running directly on the UI thread keeps it from waiting on itself.
  if (IsUiThread()) {
    aWork();
    return;
  }
  RunScheduledAndWait(aWork, false);
}

void RunOnUiThreadOutsideHandlers(const std::function<void()>& aWork) {
  if (IsUiThread()) {  // nothing to wait for on the UI thread itself
    aWork();
    return;
  }
  RunScheduledAndWait(aWork, true);
}

uint64_t StartUiTimer(int aMilliseconds, std::function<void()> aWork) {
  uint64_t id = 0;
  {
    std::unique_lock<std::mutex> lock(gState.mutex);
    StartThread(lock);
    id = gState.nextTimer++;
    gState.timers[id] = Timer{Clock::now() + std::chrono::milliseconds(aMilliseconds), std::move(aWork)};
  }
  Wake();
  return id;
}

void CancelUiTimer(uint64_t aTimer) {
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.timers.erase(aTimer);
}

bool IsUiThread() {
  std::lock_guard<std::mutex> guard(gState.mutex);
  return gState.running && gState.id == std::this_thread::get_id();
}

void StopUiThread() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(gState.mutex);
    // The UI thread cannot join itself, so a call from it stops nothing.
    if (gState.running && gState.id == std::this_thread::get_id()) return;
    gState.stopping = true;
    thread = std::move(gState.thread);
  }
  Wake();
  if (thread.joinable()) thread.join();
  ReleaseWindowChannel();
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.running = false;
  // Timers left over are dropped; a later start begins with none.
  gState.timers.clear();
  gState.id = std::thread::id();
}

void SetUiErrorHandler(UiErrorHandler aHandler) {
  std::lock_guard<std::mutex> guard(gState.mutex);
  gState.errorHandler = std::move(aHandler);
}

}  // namespace vrtf::platform
