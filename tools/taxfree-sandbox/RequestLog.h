#pragma once
// What the sandbox saw: every service request as it arrived, and the TCP connections accepted,
// so tests can check the exact bytes a client sent and whether it reused its connection.
#include <atomic>
#include <cstddef>
#include <deque>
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
  // A sandbox left running for days keeps only the latest requests.
  static constexpr std::size_t kMaxRecorded = 10000;

  void Record(RecordedRequest request);
  // Returns the new connection's number.
  long long CountConnection() { return ++connections_; }
  void Clear();
  // {"connections": accepted, "serviceConnections": distinct connections among the requests,
  //  "forgottenRequests": older requests beyond the limit,
  //  "requests": [{"method", "path", "headers": {...}, "body", "remotePort", "connection"}]}
  nlohmann::ordered_json ToJson() const;

 private:
  mutable std::mutex mutex_;
  std::deque<RecordedRequest> requests_;
  long long forgotten_ = 0;
  std::atomic<long long> connections_{0};
  // Connection numbers keep counting across a reset, so they stay unique; the count restarts.
  long long connectionsAtReset_ = 0;
};

}  // namespace vrtf::sandbox
