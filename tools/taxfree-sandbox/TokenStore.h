#pragma once
// Session tokens the sandbox has issued, each with its own expiry.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace vrtf::sandbox {

class TokenStore {
 public:
  using Clock = std::chrono::steady_clock;

  // A fresh random token valid for `lifetimeSeconds`.
  std::string Issue(int lifetimeSeconds);
  // True for a token that was issued and has not expired; expired tokens are forgotten.
  bool IsValid(const std::string& token);
  void Clear();

 private:
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> expiries_;
};

}  // namespace vrtf::sandbox
