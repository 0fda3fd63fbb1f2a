// The channel to the window program: finding and starting vrtf-window, its frames both ways, and
// what follows when it ends. UI thread only.
#include <atomic>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/WindowProgram.h"
#include "platform/posix/UiThreadInternal.h"
#include "platform/UiThread.h"
#include "platform/posix/WindowProtocol.h"

extern char** environ;

#ifndef VRTF_WINDOW_LIBEXEC_FROM_LIBRARY
#define VRTF_WINDOW_LIBEXEC_FROM_LIBRARY "../libexec"
#endif

namespace vrtf::platform {
namespace {

constexpr const char* kProgramName = "vrtf-window";
// The program's channel is this descriptor in its process.
constexpr int kChildChannelFd = 3;
// How long the program has to say hello, and a frame to be taken.
constexpr int kStartTimeoutMs = 10000;
constexpr int kSendTimeoutMs = 10000;

struct Channel {
  int fd = -1;
  pid_t pid = -1;
  WindowFrameReader reader;
  bool helloSeen = false;
  std::string displayProblem;
  std::map<uint64_t, WindowEventHandler> objects;
  std::map<uint64_t, std::optional<nlohmann::json>> replies;
  uint64_t nextId = 1;
  std::string endReason;  // why the last program ended
  // The last start failed because the program could not even be loaded (its libraries missing).
  bool lacksLibraries = false;
  bool starting = false;
  std::string startProblem;
};

// Made on first use and freed once the UI thread has stopped (ReleaseWindowChannel), which uses it
// to its last step: a static would be destroyed in an order of its own, and a library unloaded
// with a never-freed one would leave it behind.
std::atomic<Channel*> gChannelState{nullptr};

Channel& ChannelState() {
  Channel* current = gChannelState.load(std::memory_order_acquire);
  if (current) return *current;
  auto* fresh = new Channel;
  if (gChannelState.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;
  return *current;
}

// Reaps the program: it ends by itself once its channel is closed; one that does not is killed.
void Reap(pid_t aPid, bool aKill) {
  if (aPid <= 0) return;
  if (aKill) kill(aPid, SIGKILL);
  for (int i = 0; i < 200; ++i) {
    pid_t done = waitpid(aPid, nullptr, WNOHANG);
    if (done == aPid || (done < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(aPid, SIGKILL);
  waitpid(aPid, nullptr, 0);
}

std::string ExitText(int aStatus) {
  if (WIFSIGNALED(aStatus)) return std::string("was ended by signal ") + strsignal(WTERMSIG(aStatus));
  if (WIFEXITED(aStatus)) return "exited with status " + std::to_string(WEXITSTATUS(aStatus));
  return "ended";
}

// The channel is gone (the program ended, crashed or broke the protocol): every object hears it.
void Lost(const std::string& aReason) {
  if (ChannelState().fd < 0) return;
  close(ChannelState().fd);
  ChannelState().fd = -1;
  pid_t pid = ChannelState().pid;
  ChannelState().pid = -1;
  std::string reason = aReason;
  int status = 0;
  pid_t done = -1;
  // Before its hello the program is ending by itself (a library missing, say): its status tells
  // why, so it gets longer on a loaded machine.
  const int tries = ChannelState().helloSeen ? 50 : 300;
  for (int i = 0; i < tries && pid > 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == pid) {
    reason = "the window program " + ExitText(status);
    // The dynamic loader's status when a library the program needs is missing.
    ChannelState().lacksLibraries = !ChannelState().helloSeen && WIFEXITED(status) && WEXITSTATUS(status) == 127;
  } else {
    Reap(pid, true);
  }
  ChannelState().endReason = reason;
  ChannelState().reader = WindowFrameReader();
  // A program that ended before its hello never served anyone: that is a failed start, which the
  // start reports (a missing engine among its causes), not a window lost.
  const bool served = ChannelState().helloSeen;
  ChannelState().helloSeen = false;
  if (!served) return;
  std::map<uint64_t, WindowEventHandler> objects = ChannelState().objects;
  nlohmann::json gone = {{"t", "gone"}, {"reason", reason}};
  for (auto& entry : objects) {
    WindowEventHandler& handler = entry.second;  // a plain reference: lambdas take no structured binding
    if (ChannelState().objects.count(entry.first)) RunUiCallback([&] { handler(gone); });
  }
}

void DispatchMessage(const nlohmann::json& aMessage) {
  const std::string type = aMessage.value("t", "");
  if (type == "hello") {
    ChannelState().helloSeen = true;
    ChannelState().displayProblem = aMessage.value("unavailable", "");
    return;
  }
  const uint64_t id = aMessage.value("id", uint64_t{0});
  if (type == "reply") {
    auto waiting = ChannelState().replies.find(id);
    if (waiting != ChannelState().replies.end()) waiting->second = aMessage;
    return;
  }
  auto object = ChannelState().objects.find(id);
  if (object == ChannelState().objects.end()) return;
  WindowEventHandler handler = object->second;
  RunUiCallback([&] { handler(aMessage); });
}

// A member of the wrong type is a broken protocol, like a broken frame: the program is dropped.
void Dispatch(const nlohmann::json& aMessage) {
  try {
    DispatchMessage(aMessage);
  } catch (const nlohmann::json::exception& e) {
    Lost(std::string("the window program sent a message that cannot be read: ") + e.what());
  }
}

bool IsExecutable(const std::string& aPath) { return !aPath.empty() && access(aPath.c_str(), X_OK) == 0; }

}  // namespace

std::vector<std::string> WindowProgramPlaces() {
  if (std::optional<std::string> named = GetEnvironment("VRTF_WINDOW_PROGRAM"); named && !named->empty()) {
    return {*named};
  }
  std::string folder = FolderOf(ThisModulePath());
  return {JoinPath(folder, kProgramName), JoinPath(JoinPath(folder, VRTF_WINDOW_LIBEXEC_FROM_LIBRARY), kProgramName)};
}

int WindowChannelFd() { return ChannelState().fd; }

void ReadWindowChannel() {
  if (ChannelState().fd < 0) return;
  char buffer[65536];
  while (true) {
    ssize_t got = recv(ChannelState().fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      ChannelState().reader.Feed(buffer, static_cast<size_t>(got));
      if (static_cast<size_t>(got) < sizeof buffer) break;
      continue;
    }
    if (got < 0 && (errno == EINTR)) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of file or a broken connection: the program is gone. Frames already read still count.
    nlohmann::json message;
    while (ChannelState().reader.Next(message)) Dispatch(message);
    Lost(got == 0 ? "the window program closed its channel" : std::string("reading the window program's channel: ") + std::strerror(errno));
    return;
  }
  nlohmann::json message;
  while (ChannelState().fd >= 0 && ChannelState().reader.Next(message)) Dispatch(message);
  if (ChannelState().fd >= 0 && !ChannelState().reader.Error().empty()) {
    Lost("the window program sent " + ChannelState().reader.Error());
  }
}

void ReleaseWindowChannel() {
  CloseWindowChannel();
  delete gChannelState.exchange(nullptr, std::memory_order_acq_rel);
}

void CloseWindowChannel() {
  if (ChannelState().fd < 0) return;
  // Closing the channel is what tells the program to end.
  close(ChannelState().fd);
  ChannelState().fd = -1;
  pid_t pid = ChannelState().pid;
  ChannelState().pid = -1;
  ChannelState().helloSeen = false;
  ChannelState().reader = WindowFrameReader();
  ChannelState().objects.clear();
  Reap(pid, false);
}

namespace {

std::string Start() {
  ChannelState().lacksLibraries = false;
  std::vector<std::string> places = WindowProgramPlaces();
  std::string program;
  for (const std::string& place : places) {
    if (IsExecutable(place)) {
      program = place;
      break;
    }
  }
  if (program.empty()) {
    std::string looked;
    for (const std::string& place : places) looked += (looked.empty() ? "" : ", ") + place;
    return std::string("the window program ") + kProgramName + " is missing (looked for " + looked +
           "; VRTF_WINDOW_PROGRAM names another place)";
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return std::string("cannot make the window program's channel: ") + std::strerror(errno);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy: only the channel reaches the program.
  posix_spawn_file_actions_adddup2(&actions, pair[1], kChildChannelFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildChannelFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group: a terminal's Ctrl+C to the host reaches it through the channel only.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  std::string channelArgument = "--channel-fd=" + std::to_string(kChildChannelFd);
  char* argv[] = {const_cast<char*>(program.c_str()), channelArgument.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pair[1]);
  if (spawned != 0) {
    close(pair[0]);
    return "cannot start the window program " + program + ": " + std::strerror(spawned);
  }
  ChannelState().fd = pair[0];
  ChannelState().pid = pid;
  ChannelState().helloSeen = false;
  ChannelState().reader = WindowFrameReader();
  // Waits for its hello; other work queued meanwhile goes on.
  RunUiLoopUntil([] { return ChannelState().helloSeen || ChannelState().fd < 0; }, kStartTimeoutMs);
  if (ChannelState().fd < 0) {
    return "the window program " + program + " did not start: " + ChannelState().endReason +
           " (its libraries, GTK 3 and WebKitGTK 4.1, may be missing)";
  }
  if (!ChannelState().helloSeen) {
    Lost("no hello");
    return "the window program " + program + " did not answer within " + std::to_string(kStartTimeoutMs / 1000) + " s";
  }
  return "";
}

}  // namespace

bool WindowProgramLacksLibraries() { return ChannelState().lacksLibraries; }

std::string StartWindowProgram() {
  // A start under way (its wait for the hello runs other queued work): its outcome is this one's.
  if (ChannelState().starting) {
    // Nested inside that start: its hello is what both wait for.
    RunUiLoopUntil([] { return ChannelState().helloSeen || ChannelState().fd < 0; }, kStartTimeoutMs);
    if (ChannelState().helloSeen) return "";
    return "the window program did not start: " + (ChannelState().fd < 0 ? ChannelState().endReason : std::string("no answer"));
  }
  if (ChannelState().fd >= 0) return "";
  ChannelState().starting = true;
  ChannelState().startProblem = Start();
  ChannelState().starting = false;
  return ChannelState().startProblem;
}

std::string WindowProgramDisplayProblem() { return ChannelState().helloSeen ? ChannelState().displayProblem : "the window program is not running"; }

bool SendToWindowProgram(const nlohmann::json& aMessage) {
  if (ChannelState().fd < 0) return false;
  const std::string frame = EncodeWindowFrame(aMessage);
  size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t done = send(ChannelState().fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (done > 0) {
      sent += static_cast<size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The program is busy: wait for room, but not for ever.
      pollfd room{ChannelState().fd, POLLOUT, 0};
      if (poll(&room, 1, kSendTimeoutMs) > 0 && (room.revents & POLLOUT)) continue;
      Lost("the window program took nothing from its channel for " + std::to_string(kSendTimeoutMs / 1000) + " s");
      return false;
    }
    Lost(std::string("writing to the window program's channel: ") + std::strerror(errno));
    return false;
  }
  return true;
}

nlohmann::json AskWindowProgram(nlohmann::json aMessage, int aTimeoutMs) {
  const uint64_t id = ChannelState().nextId++;
  aMessage["id"] = id;
  ChannelState().replies[id];
  nlohmann::json reply;
  if (SendToWindowProgram(aMessage)) {
    RunUiLoopUntil([id] { return ChannelState().fd < 0 || ChannelState().replies[id].has_value(); }, aTimeoutMs);
    if (ChannelState().replies[id]) reply = *ChannelState().replies[id];
  }
  ChannelState().replies.erase(id);
  return reply;
}

uint64_t AddWindowObject(WindowEventHandler aHandler) {
  const uint64_t id = ChannelState().nextId++;
  ChannelState().objects[id] = std::move(aHandler);
  return id;
}

void RemoveWindowObject(uint64_t aId) { ChannelState().objects.erase(aId); }

}  // namespace vrtf::platform

namespace vrtf::platform {

void PrepareWindows(const std::string& aBrowserDataFolder) {
  PostToUiThread([aBrowserDataFolder] {
    // Only where windows can be shown; otherwise the first window says why.
    if (!WindowingUnavailableReason().empty()) return;
    SendToWindowProgram({{"t", "prepare"}, {"dataFolder", aBrowserDataFolder}});
  });
}

int WindowProgramProcessId() {
  int pid = 0;
  RunOnUiThread([&pid] { pid = ChannelState().fd >= 0 ? static_cast<int>(ChannelState().pid) : 0; });
  return pid;
}

std::string DescribeDesktop() {
  std::string text;
  RunOnUiThread([&text] {
    if (!StartWindowProgram().empty()) return;
    nlohmann::json reply = AskWindowProgram({{"t", "describe"}});
    if (!reply.is_null()) text = reply.dump();
  });
  return text;
}

}  // namespace vrtf::platform
