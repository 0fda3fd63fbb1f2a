#pragma once
// What the service request layer reads from replies, apart from the driver: callable on any text.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vrtf {

inline constexpr const char* kSessionTokenPath = "/service/api/UserAuthentication/RequestSessionToken";
inline constexpr int32_t kTokenLifetimeSeconds = 3600;

// Time-outs of every service call, in whole seconds. Process-wide so that tests can shorten them.
struct ServiceTimeouts {
  int32_t ConnectSeconds = 10;
  int32_t ReadSeconds = 120;
};
ServiceTimeouts& gServiceTimeouts();

struct SessionTokenReply {
  std::string Token;
  int32_t UserStatusCode = 0;
};

// Username, Password, TokenLifetime, in this order.
nlohmann::ordered_json BuildSessionTokenRequest(const std::string& aUser, const std::string& aPassword);
// Token and UserStatusCode (empty and 0 when missing); raises an invalid-type error for a reply
// that is no object.
SessionTokenReply ReadSessionTokenReply(const nlohmann::ordered_json& aReply);
// The ErrorMessage of a refusal's body; empty when the body is no JSON object or has none.
std::string ReadServiceErrorMessage(const std::string& aBody);

}  // namespace vrtf
