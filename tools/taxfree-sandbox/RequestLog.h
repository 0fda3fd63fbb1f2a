#pragma once
// What the sandbox saw: every service request as it arrived, and the TCP connections accepted,
// so tests can check the exact bytes a client sent and whether it reused its connection.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vrtf::sandbox {

struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  int RemotePort = 0;
  long long Connection = 0;  // number of the accepted connection that carried it, from 1
};

class RequestLog {
 public:
  void Record(RecordedRequest request);
  // Returns the new connection's number.
  long long CountConnection() { return ++connections_; }
  void Clear();
  // {"connections": accepted, "serviceConnections": distinct connections among the requests,
  //  "requests": [{"method", "path", "headers": {...}, "body", "remotePort", "connection"}]}
  nlohmann::ordered_json ToJson() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::atomic<long long> connections_{0};
  // Connection numbers keep counting across a reset, so they stay unique; the count restarts.
  long long connectionsAtReset_ = 0;
};

}  // namespace vrtf::sandbox
