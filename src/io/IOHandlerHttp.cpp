/*
 * Implements the HTTP channel: the constructor copies the URL and credentials out of the
 * connection, and each Write pushes the current authentication, time-outs, certificate switch and
 * headers into the CurlTransfer before posting the message. The reply ends in one of three cases:
 * success, a refused or missing status, or a failure after a 2xx status. Each case sets
 * ResponseCode and writes log lines, and the failure cases also set the error state. Reading is
 * not supported: ReadAll and InputBufferContainsData raise.
 */
#include "io/IOHandlerHttp.h"

#include <unordered_map>

#include "base/VrError.h"
#include "io/CurlTransfer.h"

namespace vrtf {

namespace {

// Example: an empty URL, Address "printer-host" and Port 8080 give "printer-host:8080"; a Port of
// 0 or less gives "printer-host" alone.
std::string BuildURL(const kConnection& aConnection) {
  if (!aConnection.URL.empty()) return aConnection.URL;
  if (aConnection.Port > 0) return aConnection.Address + ":" + std::to_string(aConnection.Port);
  return aConnection.Address;
}

bool IsSuccessStatus(int32_t aCode) { return aCode >= 200 && aCode <= 299; }

}  // namespace

kIOHandler_HTTP::kIOHandler_HTTP(const kConnection* aConnection, const std::string& aDirectory,
                                 const std::string& aFileName)
    : kIOHandler(aConnection, aDirectory, aFileName),
      fClient(std::make_unique<CurlTransfer>()),
      fCustomHeaders(std::make_unique<HttpHeaderList>()) {
  // A null connection leaves URL, credentials and AuthType at their defaults; the client and
  // header list already exist from the initializer list either way.
  if (aConnection) {
    URL = BuildURL(*aConnection);
    AuthType = aConnection->AuthType;
    User = aConnection->User;
    Password = aConnection->Password;
  }
}

kIOHandler_HTTP::~kIOHandler_HTTP() = default;

bool kIOHandler_HTTP::GetConnected() { return fClient->ConnectionOpen(); }

bool kIOHandler_HTTP::Connect() {
  kIOHandler::Connect();
  Debug(tVR_MessageType::let_info, "URL=" + URL);
  return true;
}

// Restart drops what the client keeps from the last POST; the result is true once GetConnected no
// longer reports an open connection.
bool kIOHandler_HTTP::Disconnect() {
  fClient->Restart();
  return !GetConnected();
}

std::string kIOHandler_HTTP::ReadAll() { throw VrError("ReadAll Unsupported"); }

bool kIOHandler_HTTP::InputBufferContainsData() { throw VrError("InputBufferContainsData Unsupported"); }

void kIOHandler_HTTP::SetParameter(const std::string& aName, const std::string& aValue) {
  fCustomHeaders->Set(aName, aValue);
}

void kIOHandler_HTTP::ApplyAuthentication() {
  if (AuthType == vrHTTPAuthType::at_Basic || AuthType == vrHTTPAuthType::at_Digest) fActiveAuth = AuthType;
  fClient->SetAuthentication(fActiveAuth, User, Password, "");
}

bool kIOHandler_HTTP::Write(const std::string& aMessage) {
  WriteLog(tVR_MessageType::let_info, "Write [" + std::to_string(aMessage.size()) + "]", aMessage);

  // Settings are pushed on every call, not once at Connect, so the public fields may change
  // between writes and take effect on the next POST.
  ApplyAuthentication();
  fClient->SetTimeouts(ConnectTimeout, ReadTimeout);
  fClient->SetVerifyCertificate(VerifyCertificate);
  fClient->SetRequestHeaders(ContentType, *fCustomHeaders);

  const HttpTransferResult reply = fClient->Post(URL, aMessage);
  // Response is assigned only here, so after a failed POST it still holds the body of the last
  // successful one, and the final log line shows that body.
  if (reply.Complete() && IsSuccessStatus(reply.StatusCode)) {
    Response = reply.Body;
    ResponseCode = reply.StatusCode;
  } else {
    // A complete reply with a refused status fails with its status line ("HTTP/1.1 404 Not
    // Found"), which names both the code and its reason; an incomplete one with the transfer's error.
    const std::string errorMessage = reply.Complete() ? reply.StatusLine : reply.ErrorText;
    WriteLog(tVR_MessageType::let_error, "Post Error", errorMessage);
    // Example: a complete 404 reply sets ResponseCode 404 and error text "HTTP/1.1 404 Not Found
    // Not Found"; a reply with no status sets kNoStatus and appends "Unknown" to the transfer's
    // error text.
    const int32_t status = reply.GotStatus() ? reply.StatusCode : kNoStatus;
    if (!IsSuccessStatus(status)) {
      ResponseCode = status;
      SetCustomError(status, errorMessage + " " + DecodeError(status));
      WriteLog(tVR_MessageType::let_error, "Post Error", std::to_string(status) + " " + DecodeError(status));
    } else {
      ResponseCode = kFailedAfterSuccessStatus;
      SetCustomError(kFailedAfterSuccessStatus, errorMessage);
    }
  }

  WriteLog(tVR_MessageType::let_info, "Read", "ResponseCode:" + std::to_string(ResponseCode) + "\r\n" + Response);
  // False in every failure branch, since kNoStatus, kFailedAfterSuccessStatus and refused statuses
  // all lie outside 200 to 299.
  return IsSuccessStatus(ResponseCode);
}

std::string kIOHandler_HTTP::DecodeError(int32_t aErrorCode) {
  // Built once on first call and shared by all instances; a code not in the map, such as 299 or
  // kNoStatus, yields "Unknown".
  static const std::unordered_map<int32_t, const char*> kStatusTexts = {
      {100, "Continue"},
      {101, "Switching Protocol"},
      {102, "Processing (WebDAV)"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status (WebDAV)"},
      {208, "Multi-Status (WebDAV)"},
      {226, "IM Used (HTTP Delta encoding)"},
      {300, "Multiple Choice"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy "},
      {306, "unused"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity (WebDAV)"},
      {423, "Locked (WebDAV)"},
      {424, "Failed Dependency (WebDAV)"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected (WebDAV)"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  const auto found = kStatusTexts.find(aErrorCode);
  return found == kStatusTexts.end() ? "Unknown" : found->second;
}

}  // namespace vrtf
