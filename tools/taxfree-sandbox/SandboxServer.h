#pragma once
// The sandbox's HTTP(S) server on 127.0.0.1: the service endpoints, the failure scenarios, the
// request log and the control endpoints below /__sandbox/. Runs on background threads, so it
// serves in-process for tests as well as from main().
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IssuingWebApp.h"
#include "RequestLog.h"
#include "SandboxConfig.h"
#include "Scenario.h"
#include "ServiceEndpoints.h"
#include "TokenStore.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vrtf::sandbox {

class SandboxServer {
 public:
  explicit SandboxServer(SandboxConfig config);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Endpoints beyond the standard ones; call before Start.
  void AddEndpoint(ServiceEndpoint endpoint);
  // Binds 127.0.0.1 (port 0: a free one) and serves in the background. Raises when the port or
  // the certificate cannot be used. Returns the port.
  int Start();
  void Stop();
  // Blocks until RequestStop() or a POST /__sandbox/shutdown.
  void WaitForStopRequest();
  void RequestStop();

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://..."
  std::string BaseUrl() const;

  ScenarioQueue& Scenarios() { return scenarios_; }
  RequestLog& Log() { return log_; }
  // The issued forms that reprint and void know; FormStore::Add issues one more.
  FormStore& Forms() { return forms_; }
  IssuingWebApp& WebApp() { return webApp_; }

 private:
  void HandleRequest(const httplib::Request& request, httplib::Response& response);
  void HandleControl(const httplib::Request& request, httplib::Response& response);
  void HandleService(const httplib::Request& request, httplib::Response& response);
  ServiceReply Answer(const httplib::Request& request);
  // The reply to the client's request is written (or never will be).
  void EndRequest(int client);
  // Waits up to `milliseconds`, less when the server stops meanwhile.
  void Pause(int milliseconds);

  SandboxConfig config_;
  std::vector<ServiceEndpoint> endpoints_;
  TokenStore tokens_;
  FormStore forms_;
  ScenarioQueue scenarios_;
  RequestLog log_;
  IssuingWebApp webApp_{config_, tokens_, scenarios_, forms_};
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::atomic<bool> listenerDone_{false};
  int port_ = 0;

  // Client ports of the connections between reading a request and the end of its reply: the
  // connections that Stop lets finish.
  std::mutex busyMutex_;
  std::multiset<int> busyClients_;

  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopRequested_ = false;
  bool stopping_ = false;
};

}  // namespace vrtf::sandbox
