/*
 * Keeps the recorded service requests in arrival order under one mutex, drops the oldest past
 * kMaxRecorded while counting the drops, and renders them with connection counts as JSON; Clear
 * restarts the counts but never the connection numbering.
 */
#include "RequestLog.h"

#include <set>

namespace vrtf::sandbox {

void RequestLog::Record(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  // One request is added per call, so one pop holds the size at kMaxRecorded: the 10001st record
  // drops the first, and forgotten_ becomes 1.
  if (requests_.size() > kMaxRecorded) {
    requests_.pop_front();
    ++forgotten_;
  }
}

void RequestLog::Clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  forgotten_ = 0;
  connectionsAtReset_ = connections_.load();
}

nlohmann::ordered_json RequestLog::ToJson() const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::ordered_json::array();
  std::set<long long> serviceConnections;
  for (const auto& request : requests_) {
    serviceConnections.insert(request.Connection);
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (const auto& [name, value] : request.Headers) {
      // A repeated header keeps every value, joined as HTTP allows.
      headers[name] = headers.contains(name) ? headers[name].get<std::string>() + ", " + value : value;
    }
    list.push_back({{"method", request.Method},
                    {"path", request.Path},
                    {"headers", headers},
                    {"body", request.Body},
                    {"remotePort", request.RemotePort},
                    {"connection", request.Connection}});
  }
  // A client that sent five requests on one connection counts as 1 here.
  return {{"connections", connections_.load() - connectionsAtReset_},
          {"serviceConnections", serviceConnections.size()},
          {"forgottenRequests", forgotten_},
          {"requests", list}};
}

}  // namespace vrtf::sandbox
