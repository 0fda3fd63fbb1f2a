#pragma once
// One libcurl easy handle with the settings both HTTP paths (the HTTP channel and the driver's
// HTTP client) share: HTTP and HTTPS only, HTTP/1.1, no redirects followed, no compressed replies
// asked for, certificates verified unless switched off, every transfer bounded by time-outs and by
// a maximum reply size.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/Connection.h"
#include "io/CurlRequestSettings.h"

namespace vrtf {

class HttpConnectionCache;

// Largest reply body accepted. A larger reply ends the transfer with CURLE_FILESIZE_EXCEEDED and
// the text of HttpReplyTooLargeMessage().
inline constexpr size_t kMaxHttpReplySize = 16 * 1024 * 1024;
std::string HttpReplyTooLargeMessage();

// libcurl's process-wide set-up, done once before the first handle or share is made.
void EnsureCurlInitialised();

// Headers sent with every later request; setting a name again (any letter case) replaces its value
// and keeps its place.
class HttpHeaderList {
 public:
  struct Header {
    std::string Name;
    std::string Value;
  };
  void Set(const std::string& aName, const std::string& aValue);
  const std::vector<Header>& Items() const { return fItems; }

 private:
  std::vector<Header> fItems;
};

// What one transfer produced.
struct HttpTransferResult {
  CURLcode Code = CURLE_OK;  // CURLE_OK when the whole reply came
  int32_t StatusCode = 0;    // HTTP status of the reply; 0 when no status line came
  std::string StatusLine;    // e.g. "HTTP/1.1 404 Not Found"
  std::string StatusText;    // e.g. "Not Found"
  std::string Body;          // what came of the body, also with a refused status
  std::string ContentType;   // the reply's Content-Type header
  std::string ErrorText;     // why the transfer failed (empty on success)
  // How often the request went out. libcurl sends it again on a new connection when a reused
  // connection closes before any reply byte, so a value above 1 means the server may have it twice.
  int32_t RequestsSent = 0;

  bool Complete() const { return Code == CURLE_OK; }
  bool GotStatus() const { return StatusCode > 0; }
};

class CurlTransfer {
 public:
  // Raises a VrError when libcurl cannot create a handle.
  // With a cache, the transfer shares its connections and takes over (and on destruction hands
  // back) the handle of an earlier transfer of the cache; it starts at the default settings all
  // the same.
  explicit CurlTransfer(HttpConnectionCache* aCache = nullptr);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  CURL* Handle() const { return fCurl; }

  // Share connections, TLS sessions and DNS answers with other transfers; null for none.
  void UseConnectionCache(HttpConnectionCache* aCache);
  // Connect bound, and the read bound: once connected, the transfer fails (CURLE_OPERATION_TIMEDOUT)
  // when no byte moves for aReadMs (checked about once a second), and in any case after
  // aConnectMs + 3 * aReadMs in all, so a server that trickles bytes cannot hold the caller.
  void SetTimeouts(int64_t aConnectMs, int64_t aReadMs);
  void SetVerifyCertificate(bool aVerify);
  // A new connection for every transfer, closed after it: nothing is reused, so libcurl never
  // sends a request again on its own.
  void SetFreshConnection(bool aFresh);
  // No User-Agent header when empty.
  void SetUserAgent(const std::string& aUserAgent);
  // at_Basic sends the credentials with the request, at_Digest answers the server's challenge,
  // at_Bearer sends aBearer as the token, at_None sends no credentials.
  void SetAuthentication(vrHTTPAuthType aType, const std::string& aUser, const std::string& aPassword,
                         const std::string& aBearer);
  // Cookies of replies are kept in memory and sent with later requests of this handle.
  void EnableCookies();
  // The request headers of the next transfers: aContentType first (left out when empty), then
  // aHeaders in their order. Line breaks in names and values become blanks, so a value cannot add
  // headers of its own.
  void SetRequestHeaders(std::string_view aContentType, const HttpHeaderList& aHeaders);

  // aOnRequestSent, when given, runs once per call: as soon as the request has gone out, while the
  // server works on it, or after the transfer when it never went out whole. What it raises is
  // raised by Post once the transfer has ended.
  HttpTransferResult Post(const std::string& aURL, std::string_view aBody,
                          const std::function<void()>& aOnRequestSent = {});
  HttpTransferResult Get(const std::string& aURL);

  // True while the connection of the last transfer is still open for reuse.
  bool ConnectionOpen() const;
  // Closes this handle's own connections (those in a connection cache stay) by starting over with
  // a fresh handle; every setting must be made again.
  void Restart();

 private:
  void ApplyDefaults();
  // Puts the wanted settings on the handle: those that differ from what it holds, or all of them.
  void ApplySettings(bool aAll);
  HttpTransferResult Perform(const std::string& aURL, const std::function<void()>* aOnRequestSent = nullptr);

  CURL* fCurl = nullptr;
  curl_slist* fHeaders = nullptr;
  HttpConnectionCache* fCache = nullptr;
  CurlRequestSettings fWanted;   // by the setters, for the next transfer
  CurlRequestSettings fApplied;  // what the handle holds
  bool fCookiesEnabled = false;
};

}  // namespace vrtf
