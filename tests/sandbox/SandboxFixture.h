#pragma once
// Shared by the sandbox suites: one sandbox process per suite, reset before each test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/SandboxProcess.h"

namespace vrtf::test {

inline constexpr const char* kTokenPath = "/service/api/UserAuthentication/RequestSessionToken";
inline constexpr const char* kEligibilityPath = "/service/api/TfsIssuingService/TouristEligibilityDetection";
inline constexpr const char* kCountriesPath = "/service/api/TfsIssuingService/GetCountries";

inline nlohmann::ordered_json JsonOf(const SandboxReply& reply) {
  return nlohmann::ordered_json::parse(reply.Body);
}

// Suites derive from this and pass their sandbox options through SandboxOptions<>.
template <typename Options>
class SandboxSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SandboxProcess::ExecutablePath().empty()) sandbox_ = std::make_unique<SandboxProcess>(Options::Get());
  }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void SetUp() override {
    if (!sandbox_) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
    sandbox_->Reset();
  }

  static SandboxProcess& Sandbox() { return *sandbox_; }
  // A reply to a service request carrying a fresh session token.
  static SandboxReply PostWithToken(const std::string& path, const std::string& body) {
    return sandbox_->Post(path, body, {"GB-SessionToken: " + sandbox_->RequestToken()});
  }

 private:
  static inline std::unique_ptr<SandboxProcess> sandbox_;
};

struct DefaultOptions {
  static std::vector<std::string> Get() { return {}; }
};

}  // namespace vrtf::test
