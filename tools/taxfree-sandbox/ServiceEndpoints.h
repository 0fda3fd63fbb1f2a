#pragma once
// The service's endpoints: the path, whether a session token is required, and the handler.
// Later endpoints (the issuing pages) are added to the same table.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "IssuedForms.h"
#include "SandboxConfig.h"
#include "TokenStore.h"

namespace vrtf::sandbox {

struct ServiceReply {
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json; charset=utf-8";
};

ServiceReply JsonReply(const nlohmann::ordered_json& json, int status = 200);
// The body of every refusal: {"ErrorMessage": message}.
ServiceReply ErrorReply(int status, const std::string& message);

// Thrown by a handler to refuse the request with a status and an ErrorMessage.
class ServiceRefusal : public std::runtime_error {
 public:
  ServiceRefusal(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

struct ServiceContext {
  const SandboxConfig& Config;
  TokenStore& Tokens;
  FormStore& Forms;
};

struct ServiceEndpoint {
  std::string Method;  // "POST" or "GET"
  std::string Path;
  bool NeedsToken = true;
  std::function<ServiceReply(const std::string& body, ServiceContext& context)> Handler;
};

inline constexpr const char* kSessionTokenPath = "/service/api/UserAuthentication/RequestSessionToken";
inline constexpr const char* kEligibilityPath = "/service/api/TfsIssuingService/TouristEligibilityDetection";
inline constexpr const char* kCountriesPath = "/service/api/TfsIssuingService/GetCountries";
inline constexpr const char* kReprintPath = "/service/api/TfsIssuingService/ReprintRenderedCheque";
inline constexpr const char* kVoidPath = "/service/api/TfsIssuingService/VoidCheque";

std::vector<ServiceEndpoint> StandardServiceEndpoints();

}  // namespace vrtf::sandbox
