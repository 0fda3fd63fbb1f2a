#pragma once
// The driver's HTTP client: one instance per service request. Settings reach the transfer once, on
// the first request; the body is sent in one of three encodings chosen by ContentType; the outcome
// is a Boolean plus LastStatusCode, LastStatusText and Response; every step is logged through
// OnWriteLog. No operation raises an error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/BaseDefs.h"
#include "io/Connection.h"

namespace vrtf {

class CurlTransfer;
class HttpConnectionCache;
class HttpHeaderList;

class VR_HttpClient {
 public:
  // aConnectionCache (may be null) lets consecutive clients of one device reuse its connection; it
  // must outlive the client.
  explicit VR_HttpClient(HttpConnectionCache* aConnectionCache = nullptr);
  ~VR_HttpClient();
  VR_HttpClient(const VR_HttpClient&) = delete;
  VR_HttpClient& operator=(const VR_HttpClient&) = delete;

  // Sent with every later request of this instance; a name set again keeps one header.
  void SetRequestHeader(const std::string& aKey, const std::string& aValue);
  // True when a reply came and its status is 200 to 299 or 301 to 308 (redirects are not
  // followed). A refused status keeps the reply body in Response.
  bool Post(const std::string& aURL, const std::string& aMessage);
  // True when the reply's status is 200 to 299.
  bool Get(const std::string& aURL);
  // Keeps cookies in memory: saved from replies, sent with later requests of this instance.
  bool ManageCookies();

  const std::string& Response() const { return fResponse; }
  // The reply body, moved out; Response() is empty afterwards.
  std::string TakeResponse() { return std::exchange(fResponse, {}); }
  const std::string& ResponseContentType() const { return fResponseContentType; }

  // Settings, read on the first request of the instance; of them only ReadTimeout is applied again
  // on each later Post. Time-outs are whole seconds.
  vrHTTPAuthType AuthType = vrHTTPAuthType::at_None;
  std::string User;
  std::string Password;
  std::string Bearer;
  int32_t ConnectTimeout = 5;
  int32_t ReadTimeout = 10;
  std::string UserAgent;
  // "application/json" and "application/xml" (exact text) select those encodings; anything else
  // sends the body as a form ("application/x-www-form-urlencoded" when empty).
  std::string ContentType;
  std::string ContentCharset = "utf-8";
  // TLS server certificates are verified unless a device's settings turn it off.
  bool VerifyCertificate = true;
  // Every Post on a connection of its own that is closed afterwards, so the request is never sent
  // twice (a request that must not be repeated, such as a void).
  bool FreshConnection = false;

  // The HTTP status of the last reply. When no reply came it is the libcurl error code (CURLcode,
  // always below 100, e.g. 6 host not resolved, 7 connection refused, 28 time-out, 35 TLS handshake
  // failure, 60 certificate not verified) and LastStatusText is libcurl's error text. When the reply
  // broke off after its status (time-out, reply above kMaxHttpReplySize) it is that status, with the
  // reason as LastStatusText. docs/http.md lists the codes.
  int32_t LastStatusCode = 0;
  std::string LastStatusText;

  vrWriteLogEvent OnWriteLog;

 private:
  void ApplySettings();
  // The Content-Type header of a Post, by the encoding that ContentType selects.
  std::string_view BodyContentType() const;
  void WriteLogEntry(tVR_MessageType aEntryType, const std::string& aTitle, const std::string& aMessage) const;

  std::unique_ptr<CurlTransfer> fHttp;
  std::unique_ptr<HttpHeaderList> fRequestHeaders;
  bool fHTTPAlreadySet = false;
  int32_t fAppliedConnectTimeout = 0;
  std::string fAppliedContentType;
  std::string fResponse;
  std::string fResponseContentType;
};

}  // namespace vrtf
