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
  int RemotePort = 0;  // the client's port: requests on one connection share it
};

class RequestLog {
 public:
  void Record(RecordedRequest request);
  void CountConnection() { ++connections_; }
  void Clear();
  // {"connections": N, "requests": [{"method", "path", "headers": {...}, "body", "remotePort"}]}
  nlohmann::ordered_json ToJson() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::atomic<long long> connections_{0};
};

}  // namespace vrtf::sandbox
