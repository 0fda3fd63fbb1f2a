#pragma once
// Test fixture helper: runs the built taxfree-sandbox as a child process on a free loopback port
// and talks to its control endpoint. The process is stopped when the object goes away.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vrtf::test {

struct SandboxReply {
  long Status = 0;    // 0 when no reply came
  int CurlCode = 0;   // the transfer's CURLcode; 0 on success
  std::string Body;
};

class SandboxProcess {
 public:
  // Path of the built sandbox; empty when the build has none (tests then skip).
  static std::string ExecutablePath();

  // Starts the sandbox with "--port 0" plus `arguments` and waits until it listens. Raises
  // std::runtime_error when it cannot start.
  explicit SandboxProcess(const std::vector<std::string>& arguments = {});
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT", or https in HTTPS mode.
  const std::string& BaseUrl() const { return baseUrl_; }

  // One request on a fresh connection. HTTPS certificates are not checked here: this is the
  // tests' own channel to the sandbox, not the one under test.
  SandboxReply Post(const std::string& path, const std::string& body,
                    const std::vector<std::string>& headers = {}) const;
  SandboxReply Get(const std::string& path) const;

  // Queues a scenario, e.g. {"kind": "bad-request", "message": "No shop"}.
  void SetScenario(const nlohmann::ordered_json& scenario) const;
  // The recorded service requests, oldest first; each names its "connection" number.
  nlohmann::ordered_json Requests() const;
  // TCP connections accepted since start or reset, this helper's own included.
  long long AcceptedConnections() const;
  // Distinct connections that carried the recorded service requests: what a reuse test counts.
  long long ServiceConnections() const;
  // Forgets scenarios, recorded requests, the connection count and issued tokens.
  void Reset() const;
  // Sends SIGTERM and waits; the exit status, or -1 when it had to be killed. The wait is long
  // enough for a loaded machine, so -1 means a stop that failed, not a slow one; LastStopTook
  // tells a slow one.
  int Stop();
  // Waits for the sandbox to end by itself; its exit status, or -1 when it is still running
  // after the same wait (it is then killed).
  int WaitForExit();
  // How long the last Stop or WaitForExit waited for the sandbox to end.
  std::chrono::milliseconds LastStopTook() const { return lastStopTook_; }
  // A fresh session token for the account (default sandbox / sandbox).
  std::string RequestToken(const std::string& user = "sandbox", const std::string& password = "sandbox") const;

 private:
  SandboxReply Transfer(const std::string& method, const std::string& path, const std::string& body,
                        const std::vector<std::string>& headers) const;
  nlohmann::ordered_json RecordedState() const;
  // Waits for the child until the deadline; its exit status, or -1 when it did not end.
  int Reap(std::chrono::steady_clock::duration timeout);

  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
  std::string baseUrl_;
  std::chrono::milliseconds lastStopTook_{0};
};

}  // namespace vrtf::test
