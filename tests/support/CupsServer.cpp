/*
 * Runs a private cupsd for tests and captures the bytes its queues print. The constructor makes a
 * temporary folder, writes the configuration, starts cupsd tied to the test process's life, waits
 * until it accepts connections, points the print client at it and adds queues with lpadmin. Every
 * queue's device is the JobListener's loopback socket. The listener's thread accepts connections
 * and stores each connection's bytes as one job in a mutex-guarded deque, and NextJob waits on a
 * condition variable; a stop pipe wakes the thread for shutdown. Instance() keeps one server in a
 * function-static holder, whose destruction at exit stops cupsd and removes the folder.
 */
#include "support/CupsServer.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "support/TempFolder.h"

extern char** environ;

namespace vrtf::test {
namespace {

// Binds port 0 so the kernel picks a free port, then reads the chosen port back into aPort with
// getsockname. The caller owns the returned listening socket.
int ListenOnLoopback(int& aPort) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(s);
    throw std::runtime_error("cannot listen on loopback");
  }
  aPort = ntohs(address.sin_port);
  return s;
}

// One blocking connect attempt; it returns true only when something is listening on the port.
bool CanConnect(int aPort) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(aPort));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

void WriteText(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary);
  out << aText;
  if (!out) throw std::runtime_error("cannot write " + aPath);
}

// The argv pointers point into aArguments, so the strings must outlive the spawn call. When aQuiet
// is set, stderr is redirected to /dev/null. The caller must waitpid the returned child.
pid_t Spawn(const std::vector<std::string>& aArguments, bool aQuiet = false) {
  std::vector<char*> argv;
  for (const std::string& a : aArguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (aQuiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot run " + aArguments[0]);
  return pid;
}

// The server ends with the test program even when the program does not end normally.
pid_t SpawnDaemon(const std::vector<std::string>& aArguments) {
  std::vector<char*> argv;
  for (const std::string& a : aArguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The parent pid is saved before fork. PR_SET_PDEATHSIG sends SIGTERM to the child when the
  // parent dies, and the getppid check catches a parent that died before prctl took effect. execv
  // needs a full path because it does no PATH search.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Function-static holder; its destruction at program exit runs ~CupsServer.
std::unique_ptr<CupsServer>& Holder() {
  static std::unique_ptr<CupsServer> server;
  return server;
}

}  // namespace

// The socket and pipe are made before the thread starts, because Run uses both.
JobListener::JobListener() {
  socket_ = ListenOnLoopback(port_);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] { Run(); });
}

JobListener::~JobListener() {
  (void)!write(stopPipe_[1], "x", 1);
  thread_.join();
  close(socket_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

// Waits on both the listening socket and the stop pipe; a stop ends the loop even while
// connections are pending.
void JobListener::Run() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string bytes;
    char buffer[65536];
    for (;;) {
      pollfd in[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      // A connection is read until EOF, a read error, 30 seconds of silence or a stop. Whatever
      // was collected, even nothing, becomes one job.
      if (poll(in, 2, 30000) <= 0 || in[1].revents) break;
      ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    close(connection);
    // The lock is held only to queue the job and wake NextJob, not while reading.
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(bytes));
    arrived_.notify_all();
  }
}

// The predicate covers jobs already queued and spurious wakeups. Jobs come out in arrival order,
// and false means none came within aTimeoutMs.
bool JobListener::NextJob(std::string& aBytes, int aTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [this] { return !jobs_.empty(); })) return false;
  aBytes = std::move(jobs_.front());
  jobs_.pop_front();
  return true;
}

// Only jobs already queued are dropped; a connection still being read is queued later.
void JobListener::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.clear();
}

// If the constructor throws, the holder stays empty, so the next call tries again.
CupsServer& CupsServer::Instance() {
  std::unique_ptr<CupsServer>& server = Holder();
  if (!server) server.reset(new CupsServer);
  return *server;
}

void CupsServer::UseServer(const std::string& aAddress) {
  // The environment variable reaches the tools started later, such as lpadmin, while cupsSetServer
  // sets the client in this process.
  setenv("CUPS_SERVER", aAddress.c_str(), 1);
  cupsSetServer(aAddress.c_str());
}

CupsServer::CupsServer() {
  // A folder of its own that the spooler's unprivileged helpers can enter.
  folder_ = TempFolder("vrtf-cupsd", "/tmp").Keep();
  chmod(folder_.c_str(), 0755);
  for (const char* sub : {"conf", "spool", "tmp", "cache", "state", "log"})
    std::filesystem::create_directories(folder_ + "/" + sub);

  int port = 0;
  // A throwaway listener finds a free port and is closed so cupsd can listen on it.
  close(ListenOnLoopback(port));
  address_ = "127.0.0.1:" + std::to_string(port);
  // cupsd listens only on address_, allows everyone, and has browsing, the web interface and job
  // history turned off.
  WriteText(folder_ + "/conf/cupsd.conf",
            "LogLevel warn\nListen " + address_ +
                "\nBrowsing No\nDefaultAuthType None\nWebInterface No\nMaxJobs 0\nPreserveJobHistory No\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // Every root, spool, cache, state and log path is inside folder_; only the helper programs and
  // data come from the system install.
  WriteText(folder_ + "/conf/cups-files.conf",
            "ServerRoot " + folder_ + "/conf\nRequestRoot " + folder_ + "/spool\nTempDir " + folder_ +
                "/tmp\nCacheDir " + folder_ + "/cache\nStateDir " + folder_ + "/state\nErrorLog " + folder_ +
                "/log/error_log\nAccessLog " + folder_ + "/log/access_log\nPageLog " + folder_ +
                "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nSandboxing Relaxed\n");
  // -f keeps cupsd in the foreground, so pid_ is cupsd itself, and kill and waitpid reach it.
  pid_ = SpawnDaemon(
      {"/usr/sbin/cupsd", "-f", "-c", folder_ + "/conf/cupsd.conf", "-s", folder_ + "/conf/cups-files.conf"});
  // A constructor that throws does not run the destructor, so Stop must kill cupsd and remove the
  // folder here before rethrowing.
  try {
    Configure(port);
  } catch (...) {
    Stop();
    throw;
  }
}

// Polls every 10 ms for up to 10 seconds. Reaping with WNOHANG detects a cupsd that exited, and
// pid_ is set to -1 so Stop does not signal or wait on it again.
void CupsServer::Configure(int aPort) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!CanConnect(aPort)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("cupsd ended at start; see " + folder_ + "/log/error_log");
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("cupsd did not start listening");
    usleep(10000);
  }
  UseServer(address_);

  // All three queues print to the listener's port; the raw queue passes the job bytes through
  // unchanged.
  const std::string device = "socket://127.0.0.1:" + std::to_string(listener_.Port());
  Run({"/usr/sbin/lpadmin", "-p", kRawQueue, "-E", "-v", device, "-m", "raw"});
  // No supply-level queries over SNMP to the listener: they only wait for their time-out.
  Run({"/usr/sbin/lpadmin", "-p", kReceiptQueue, "-E", "-v", device + "/?snmp=false", "-P",
       std::string(VRTF_SOURCE_DIR) + "/tests/fixtures/spool/receipt80.ppd"});
  Run({"/usr/sbin/lpadmin", "-p", kRefusingQueue, "-E", "-v", device + "/?snmp=false", "-P",
       std::string(VRTF_SOURCE_DIR) + "/tests/fixtures/spool/receipt80.ppd"});
  // cupsreject leaves the queue present but refusing jobs, with the given reason.
  Run({"/usr/sbin/cupsreject", "-r", "closed for the test", kRefusingQueue});
}

// Waits for the tool to finish; a tool killed by a signal or exiting with a non-zero status
// throws.
void CupsServer::Run(const std::vector<std::string>& aArguments) {
  // Quiet: lpadmin warns on every raw queue and every queue with a PPD.
  pid_t pid = Spawn(aArguments, true);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(aArguments[0] + " failed");
}

CupsServer::~CupsServer() { Stop(); }

void CupsServer::Suspend() {
  // Signals only a running cupsd; after Stop or a failed start, pid_ is -1.
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void CupsServer::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

// The process part runs once because pid_ is reset. remove_all takes an error_code, so it never
// throws from the destructor.
void CupsServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace vrtf::test
