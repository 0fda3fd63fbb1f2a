/*
 * Sends the driver's JSON requests to the service of the open device and turns the replies into
 * JSON. Each post builds an HTTP client from the process-wide timeouts, the device's channel and
 * the current session token. A 403 answer triggers one token renewal and one repeat of the post.
 * The token state is shared: RequestSessionToken writes the token and its expiry, and every later
 * post sends that token in its header. A device must be open first, else ServiceChannel raises.
 */
#include "globalblue/ServiceRequests.h"

#include <exception>

#include "base/DateTime.h"
#include "base/VrError.h"
#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/HttpClient.h"
#include "globalblue/JSONUtils.h"
#include "globalblue/JsonText.h"

namespace vrtf {

using nlohmann::ordered_json;

namespace {

constexpr int32_t kForbidden = 403;
constexpr const char* kUserAgent = "Varno MXR Driver";
// 30 / 1440 days is about 0.0208 days, so a token counts as expired half an hour after it was
// requested, although the request asks for kTokenLifetimeSeconds.
constexpr TDateTime kTokenValidity = 30.0 / (24 * 60);  // thirty minutes, in days

kIOHandler_HTTP& ServiceChannel() {
  if (!gServiceChannel) throw VrError("No Global Blue device is open");
  return *gServiceChannel;
}

}  // namespace

// One instance per process, made on the first call; changes to its fields apply to every later
// post.
ServiceTimeouts& gServiceTimeouts() {
  static ServiceTimeouts timeouts;
  return timeouts;
}

ordered_json BuildSessionTokenRequest(const std::string& aUser, const std::string& aPassword) {
  ordered_json request = ordered_json::object();
  request["Username"] = aUser;
  request["Password"] = aPassword;
  request["TokenLifetime"] = kTokenLifetimeSeconds;
  return request;
}

SessionTokenReply ReadSessionTokenReply(const ordered_json& aReply) {
  if (!aReply.is_object()) throw InvalidTypeError("object", aReply);
  return {kJSONUtils::GetString(&aReply, "Token"), kJSONUtils::GetInteger(&aReply, "UserStatusCode")};
}

std::string ReadServiceErrorMessage(const std::string& aBody) {
  std::optional<ordered_json> body = ParseJsonReply(aBody);
  return body ? kJSONUtils::GetString(&*body, "ErrorMessage") : std::string();
}

std::optional<ordered_json> kTaxFree_GLOBALBLUE::MakeRequest(const std::string& aPath, const std::string& aBody,
                                                             std::string& aErrorMessage, bool aFreshConnection) {
  return ParseReply(PostToService(aPath, aBody, aErrorMessage, true, aFreshConnection));
}

// Returns the raw reply text without JSON parsing; token renewal still applies, and the pooled
// connections are used.
std::optional<std::string> kTaxFree_GLOBALBLUE::MakeRequestForText(const std::string& aPath, const std::string& aBody,
                                                                   std::string& aErrorMessage) {
  return PostToService(aPath, aBody, aErrorMessage, true);
}

void kTaxFree_GLOBALBLUE::LogInvalidReply() {
  IOHandler().WriteLog(tVR_MessageType::let_error, "kTaxFree_GLOBALBLUE.MakeRequest", "The reply is not valid JSON");
}

// A failed post gives nothing and writes no log entry; only text that came back but is not JSON is
// logged as invalid.
std::optional<ordered_json> kTaxFree_GLOBALBLUE::ParseReply(const std::optional<std::string>& aText) {
  if (!aText) return std::nullopt;
  std::optional<ordered_json> reply = ParseJsonReply(*aText);
  if (!reply) LogInvalidReply();
  return reply;
}

std::optional<std::string> kTaxFree_GLOBALBLUE::PostToService(const std::string& aPath, const std::string& aBody,
                                                              std::string& aErrorMessage, bool aMayRenewToken,
                                                              bool aFreshConnection) {
  kIOHandler_HTTP& service = ServiceChannel();
  // A fresh connection gets no pool, so it cannot reuse a connection from an earlier call;
  // otherwise fConnections is shared across posts.
  VR_HttpClient client(aFreshConnection ? nullptr : &fConnections);
  client.FreshConnection = aFreshConnection;
  client.OnWriteLog = IOHandler().LogEvent();
  client.ConnectTimeout = gServiceTimeouts().ConnectSeconds;
  client.ReadTimeout = gServiceTimeouts().ReadSeconds;
  client.UserAgent = kUserAgent;
  client.ContentType = service.ContentType;
  client.VerifyCertificate = OwnChannel().VerifyCertificate;
  client.SetRequestHeader("Accept", service.ContentType);
  if (!gSessionToken.empty()) client.SetRequestHeader("GB-SessionToken", gSessionToken);

  bool posted = false;
  // An exception from Post is logged and treated as a failed post; the status check below still
  // runs.
  try {
    posted = client.Post(service.URL + aPath, aBody);
  } catch (const std::exception& e) {
    IOHandler().WriteLog(tVR_MessageType::let_error, "kTaxFree_GLOBALBLUE.MakeRequest", e.what());
  }

  // One renewal per call: a service that keeps answering 403 ends the call instead of looping.
  if (client.LastStatusCode == kForbidden && aMayRenewToken && RequestSessionToken())
    return PostToService(aPath, aBody, aErrorMessage, false, aFreshConnection);

  if (posted) return client.TakeResponse();
  // On failure aErrorMessage changes only when a body came back; a failure with no body leaves it
  // as the caller passed it.
  if (!client.Response().empty()) {
    aErrorMessage = ReadServiceErrorMessage(client.Response());
    service.SetCustomError(client.LastStatusCode, aErrorMessage);
  }
  return std::nullopt;
}

bool kTaxFree_GLOBALBLUE::RequestSessionToken() {
  kIOHandler_HTTP& service = ServiceChannel();
  const std::string body = JsonText(BuildSessionTokenRequest(service.User, service.Password));
  // The expiry is counted from before the post and is set even when the request then fails.
  gSessionTokenExpiry = Now() + kTokenValidity;
  std::string errorMessage;
  // The token request renews nothing itself: a 403 to it is a plain refusal.
  std::optional<ordered_json> reply = ParseReply(PostToService(kSessionTokenPath, body, errorMessage, false));
  if (!reply) return false;
  SessionTokenReply token = ReadSessionTokenReply(*reply);
  gSessionToken = token.Token;
  // The token is stored even when UserStatusCode is not 0; renewal counts as successful only for a
  // non-empty token with status 0.
  return !token.Token.empty() && token.UserStatusCode == 0;
}

}  // namespace vrtf
