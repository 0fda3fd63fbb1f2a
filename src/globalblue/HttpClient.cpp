/*
 * Wraps a CurlTransfer with settings, extra headers, logging and a per-call outcome. The first
 * Post or Get pushes every setting to the transfer through ApplySettings and sets fHTTPAlreadySet;
 * after that Post re-sends only the time-outs and Get nothing. Each call sets the headers, runs
 * the transfer, then fills LastStatusCode, LastStatusText and the response body, writing each step
 * through OnWriteLog when it is set.
 */
#include "globalblue/HttpClient.h"

#include <algorithm>
#include <functional>

#include "base/Text.h"
#include "io/CurlTransfer.h"

namespace vrtf {

namespace {

constexpr const char* kJsonContentType = "application/json";
constexpr const char* kXmlContentType = "application/xml";
constexpr const char* kXmlBodyContentType = "application/xml; charset=utf-8";
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// Any value below one second, including 0 and negatives, becomes 1000 ms; 30 gives 30000. The
// value is widened to 64 bits before the multiplication.
int64_t SecondsToMs(int32_t aSeconds) { return static_cast<int64_t>(std::max(aSeconds, 1)) * 1000; }

// Redirects are not followed, so a redirect reply ends the request as accepted.
bool IsAcceptedPostStatus(int32_t aCode) { return (aCode >= 200 && aCode <= 299) || (aCode >= 301 && aCode <= 308); }

// Get uses this narrower test, so a 3xx reply fails a Get but is accepted by a Post.
bool IsSuccessStatus(int32_t aCode) { return aCode >= 200 && aCode <= 299; }

std::string CodeAndText(int32_t aCode, const std::string& aText) { return std::to_string(aCode) + " - " + aText; }

}  // namespace

VR_HttpClient::VR_HttpClient(HttpConnectionCache* aConnectionCache)
    : fHttp(std::make_unique<CurlTransfer>(aConnectionCache)), fRequestHeaders(std::make_unique<HttpHeaderList>()) {}

VR_HttpClient::~VR_HttpClient() = default;

void VR_HttpClient::WriteLogEntry(tVR_MessageType aEntryType, const std::string& aTitle,
                                  const std::string& aMessage) const {
  if (OnWriteLog) OnWriteLog(aEntryType, aTitle, aMessage);
}

void VR_HttpClient::SetRequestHeader(const std::string& aKey, const std::string& aValue) {
  fRequestHeaders->Set(aKey, aValue);
}

bool VR_HttpClient::ManageCookies() {
  fHttp->EnableCookies();
  return true;
}

void VR_HttpClient::ApplySettings() {
  // The connect time-out and content type are kept as applied, so changing those fields later does
  // not alter this instance's later requests.
  fAppliedConnectTimeout = ConnectTimeout;
  fHttp->SetTimeouts(SecondsToMs(ConnectTimeout), SecondsToMs(ReadTimeout));
  fHttp->SetUserAgent(UserAgent);
  fAppliedContentType = ContentType;
  fHttp->SetVerifyCertificate(VerifyCertificate);
  fHttp->SetFreshConnection(FreshConnection);
  fHttp->SetAuthentication(AuthType, User, Password, Bearer);
  fHTTPAlreadySet = true;
}

std::string_view VR_HttpClient::BodyContentType() const {
  // XML gets a charset suffix, JSON goes as it is, and any other text falls back to the type
  // applied on the first request, or the form type when that was empty.
  if (ContentType == kXmlContentType) return kXmlBodyContentType;
  if (ContentType == kJsonContentType) return kJsonContentType;
  // The form encoding sends the persistent Content-Type header of the first request.
  return fAppliedContentType.empty() ? std::string_view(kFormContentType) : std::string_view(fAppliedContentType);
}

bool VR_HttpClient::Post(const std::string& aURL, const std::string& aMessage) {
  bool result = false;
  // The request's lines are written while the server works on it.
  const std::function<void()> logRequest = [&] {
    WriteLogEntry(tVR_MessageType::let_info, "Write", aURL);
    if (!aMessage.empty()) {
      WriteLogEntry(tVR_MessageType::let_info, "Write [" + std::to_string(Utf16Length(aMessage)) + "]",
                    aMessage);
    }
  };
  if (fHTTPAlreadySet) {
    // The connect time-out stays the one applied first; only ReadTimeout can differ from one Post
    // to the next.
    fHttp->SetTimeouts(SecondsToMs(fAppliedConnectTimeout), SecondsToMs(ReadTimeout));
  } else {
    ApplySettings();
  }
  fHttp->SetRequestHeaders(BodyContentType(), *fRequestHeaders);

  HttpTransferResult reply = fHttp->Post(aURL, aMessage, logRequest);
  // The result may still be true here; the resend is only reported.
  if (reply.RequestsSent > 1)
    WriteLogEntry(tVR_MessageType::let_error, "Write",
                  "The connection closed before the reply; the request was sent again (" +
                      std::to_string(reply.RequestsSent) + " times in all)");
  // Three outcomes: a complete reply, a reply that broke off after its status, or no status at
  // all.
  if (reply.GotStatus()) {
    LastStatusCode = reply.StatusCode;
    LastStatusText = reply.StatusText;
    if (reply.Complete()) {
      fResponse = std::move(reply.Body);
      WriteLogEntry(tVR_MessageType::let_info, "Read [" + std::to_string(Utf16Length(fResponse)) + "]",
                    fResponse);
      fResponseContentType = reply.ContentType;
      result = true;
    } else {
      // The reply broke off after its status: the reason is the text worth keeping.
      fResponse.clear();
      LastStatusText = reply.ErrorText;
      WriteLogEntry(tVR_MessageType::let_error, "PostXml method error", CodeAndText(LastStatusCode, LastStatusText));
    }
    // A complete reply with a refused status, e.g. 500, keeps its body in fResponse and is logged
    // both as Read and as HTTP Error, but the call returns false.
    if (!IsAcceptedPostStatus(LastStatusCode)) {
      result = false;
      WriteLogEntry(tVR_MessageType::let_error, "HTTP Error", CodeAndText(LastStatusCode, LastStatusText));
    }
  } else {
    // No status arrived, so the transfer's error code stands in the status field and fResponse is
    // not touched.
    LastStatusCode = static_cast<int32_t>(reply.Code);
    LastStatusText = reply.ErrorText;
    WriteLogEntry(tVR_MessageType::let_error, "HTTP Error", CodeAndText(LastStatusCode, LastStatusText));
  }
  return result;
}

bool VR_HttpClient::Get(const std::string& aURL) {
  // Unlike Post, a later Get does not re-send ReadTimeout, and it sends the applied content type
  // rather than BodyContentType.
  if (!fHTTPAlreadySet) ApplySettings();
  WriteLogEntry(tVR_MessageType::let_info, "GET", aURL);
  fHttp->SetRequestHeaders(fAppliedContentType, *fRequestHeaders);

  const HttpTransferResult reply = fHttp->Get(aURL);
  // The status text is kept only for a complete reply; a broken or missing reply gives the error
  // text.
  LastStatusCode = reply.GotStatus() ? reply.StatusCode : static_cast<int32_t>(reply.Code);
  LastStatusText = reply.Complete() ? reply.StatusText : reply.ErrorText;
  bool result = false;
  if (reply.Complete() && IsSuccessStatus(LastStatusCode)) {
    fResponse = reply.Body;
    WriteLogEntry(tVR_MessageType::let_info, "Read [" + std::to_string(Utf16Length(fResponse)) + "]",
                  fResponse);
    result = true;
  } else {
    // A complete refused reply, such as an error page, keeps its body; a broken or missing reply
    // empties it.
    fResponse = reply.Complete() ? reply.Body : std::string();
    WriteLogEntry(tVR_MessageType::let_error, "HTTP Error", CodeAndText(LastStatusCode, LastStatusText));
  }
  return result;
}

}  // namespace vrtf
