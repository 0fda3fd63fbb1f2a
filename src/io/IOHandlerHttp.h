#pragma once
// The channel of connection type HTTP: each Write is one POST of the message to URL. It also holds
// the service's URL, credentials, content type and certificate switch for drivers that send their
// requests through their own HTTP client.
#include <memory>

#include "io/IOHandler.h"

namespace vrtf {

class CurlTransfer;
class HttpHeaderList;

class kIOHandler_HTTP : public kIOHandler {
 public:
  // URL is the connection's URL, or else its Address followed by ":" and Port when Port > 0 (no
  // scheme is added; http is assumed).
  kIOHandler_HTTP(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName);
  ~kIOHandler_HTTP() override;

  std::string ClassName() const override { return "kIOHandler_HTTP"; }
  // True while the connection of the last POST is kept open.
  bool GetConnected() override;
  // Logs "URL=" + URL; no network traffic.
  bool Connect() override;
  bool Disconnect() override;
  void ClearBuffers() override {}
  // One POST of the message as UTF-8. True for a 2xx status. Failures are never raised: they end in
  // ResponseCode, the error state and two "Post Error" log lines.
  bool Write(const std::string& aMessage) override;
  std::string ReadUpTo(const std::string&) override { return ""; }
  std::string ReadChars(int32_t) override { return ""; }
  std::string ReadAll() override;
  // The text of an HTTP status code; "Unknown" for any other code.
  std::string DecodeError(int32_t aErrorCode) override;
  bool InputBufferContainsData() override;
  // Sets the request header aName to aValue for all later POSTs (one header per name).
  void SetParameter(const std::string& aName, const std::string& aValue) override;

  // ResponseCode when a POST produced no HTTP status at all (connection refused, unknown host, TLS
  // failure, time-out before the reply).
  static constexpr int32_t kNoStatus = -1;
  // ResponseCode and error code when the transfer failed after a 2xx status (time-out in the middle
  // of the body, a reply above kMaxHttpReplySize).
  static constexpr int32_t kFailedAfterSuccessStatus = 999;

  std::string URL;
  vrHTTPAuthType AuthType = vrHTTPAuthType::at_None;
  std::string User;
  std::string Password;
  std::string ContentType;
  // TLS server certificates are verified unless a device's settings turn it off.
  bool VerifyCertificate = true;
  std::string Response;
  int32_t ResponseCode = 0;

 private:
  void ApplyAuthentication();

  std::unique_ptr<CurlTransfer> fClient;
  std::unique_ptr<HttpHeaderList> fCustomHeaders;
  // Basic and digest stay switched on once a POST used them; at_None and at_Bearer leave them as
  // they are.
  vrHTTPAuthType fActiveAuth = vrHTTPAuthType::at_None;
};

}  // namespace vrtf
