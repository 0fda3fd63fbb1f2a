#include "io/CurlTransfer.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "base/Text.h"
#include "base/VrError.h"
#include "io/HttpConnectionCache.h"

namespace vrtf {

namespace {

// A header name or value must stay on its line: its line breaks are sent as blanks.
char SentHeaderChar(char c) { return c == '\r' || c == '\n' ? ' ' : c; }

std::string OneLine(std::string aText) {
  std::transform(aText.begin(), aText.end(), aText.begin(), SentHeaderChar);
  return aText;
}

std::string_view TrimLineEnd(std::string_view aLine) {
  while (!aLine.empty() && (aLine.back() == '\r' || aLine.back() == '\n' || aLine.back() == ' ')) {
    aLine.remove_suffix(1);
  }
  return aLine;
}

// Where the callbacks of one transfer put what arrives, and when something last moved. Time is
// libcurl's own count of the transfer's microseconds, which it takes before each progress call:
// the callbacks read no clock of their own.
struct ReplySink {
  HttpTransferResult* Result;
  CURL* Curl;
  int64_t ReadTimeoutMs;
  bool TooLarge = false;
  bool ReadTimedOut = false;
  bool RequestStarted = false;  // the connection stands and the request is going out
  curl_off_t HeaderBytes = 0;  // libcurl's download count has the body only
  curl_off_t LastActivityUs = 0;
  curl_off_t LastDownloaded = 0;
  curl_off_t LastUploaded = 0;
  curl_off_t LastHeaderBytes = 0;
  const std::function<void()>* OnRequestSent = nullptr;  // null once it has run
  std::exception_ptr OnRequestSentError{};

  // Nothing may leave a libcurl callback: what the hook raises waits for the end of the transfer.
  void ReportRequestSent() {
    const std::function<void()>* hook = std::exchange(OnRequestSent, nullptr);
    try {
      (*hook)();
    } catch (...) {
      OnRequestSentError = std::current_exception();
    }
  }
};

// The read time-out: no byte in either direction for ReadTimeoutMs once the connection stands.
// (libcurl's low-speed check averages over several seconds and counts the request body, so a
// silent server would hold the caller well past the time-out.)
int WatchReadTimeout(void* aSink, curl_off_t, curl_off_t aDownloaded, curl_off_t aUploadTotal, curl_off_t aUploaded) {
  auto* sink = static_cast<ReplySink*>(aSink);
  if (!sink->RequestStarted) {
    curl_off_t requestStarted = 0;
    curl_easy_getinfo(sink->Curl, CURLINFO_PRETRANSFER_TIME_T, &requestStarted);
    sink->RequestStarted = requestStarted != 0;
  }
  curl_off_t elapsedUs = 0;
  curl_easy_getinfo(sink->Curl, CURLINFO_TOTAL_TIME_T, &elapsedUs);
  // libcurl calls in once more after sending, before it waits for the reply.
  if (sink->OnRequestSent && sink->RequestStarted && aUploaded >= aUploadTotal) sink->ReportRequestSent();
  if (!sink->RequestStarted || aDownloaded != sink->LastDownloaded || aUploaded != sink->LastUploaded ||
      sink->HeaderBytes != sink->LastHeaderBytes) {
    sink->LastDownloaded = aDownloaded;
    sink->LastUploaded = aUploaded;
    sink->LastHeaderBytes = sink->HeaderBytes;
    sink->LastActivityUs = elapsedUs;
    return 0;
  }
  if (elapsedUs - sink->LastActivityUs < sink->ReadTimeoutMs * 1000) return 0;
  sink->ReadTimedOut = true;
  return 1;  // ends the transfer
}

size_t ReceiveBody(char* aData, size_t aSize, size_t aCount, void* aSink) {
  auto* sink = static_cast<ReplySink*>(aSink);
  const size_t bytes = aSize * aCount;
  if (sink->Result->Body.size() + bytes > kMaxHttpReplySize) {
    sink->TooLarge = true;
    return 0;  // ends the transfer
  }
  sink->Result->Body.append(aData, bytes);
  return bytes;
}

// Called once for every request about to go out: a second one in a transfer is libcurl's own
// re-send on a new connection.
int CountRequests(void* aSink, char*, char*, int, int) {
  ++static_cast<ReplySink*>(aSink)->Result->RequestsSent;
  return CURL_PREREQFUNC_OK;
}

size_t ReceiveHeader(char* aData, size_t aSize, size_t aCount, void* aSink) {
  auto* sink = static_cast<ReplySink*>(aSink);
  auto* result = sink->Result;
  const size_t bytes = aSize * aCount;
  sink->HeaderBytes += static_cast<curl_off_t>(bytes);
  const std::string_view line = TrimLineEnd(std::string_view(aData, bytes));
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim 100 reply, say) starts a new header block.
    result->StatusLine = line;
    result->ContentType.clear();
    const size_t codeStart = line.find(' ');
    const size_t textStart = codeStart == std::string_view::npos ? codeStart : line.find(' ', codeStart + 1);
    result->StatusText = textStart == std::string_view::npos ? std::string_view() : line.substr(textStart + 1);
    return bytes;
  }
  constexpr std::string_view kContentType = "content-type";
  const size_t colon = line.find(':');
  if (colon == kContentType.size() && SameText(line.substr(0, colon), kContentType)) {
    const size_t valueStart = line.find_first_not_of(' ', colon + 1);
    result->ContentType = valueStart == std::string_view::npos ? std::string_view() : line.substr(valueStart);
  }
  return bytes;
}

// libcurl would otherwise wait for a "100 Continue" before sending a large body.
constexpr const char* kNoExpectLine = "Expect:";

// Whether aLine is "name: value" as SetRequestHeaders builds it.
bool IsHeaderLine(const char* aLine, std::string_view aName, std::string_view aValue) {
  const auto matches = [&](std::string_view aPart) {
    for (const char c : aPart) {
      // A kept line ends at its terminator, which a NUL in the text must not be matched against.
      if (*aLine == '\0' || *aLine != SentHeaderChar(c)) return false;
      ++aLine;
    }
    return true;
  };
  return matches(aName) && matches(": ") && matches(aValue) && *aLine == '\0';
}

// Whether aList is the lines SetRequestHeaders would build for these headers.
bool HeaderLinesMatch(const curl_slist* aList, std::string_view aContentType, const HttpHeaderList& aHeaders) {
  if (!aContentType.empty()) {
    if (!aList || !IsHeaderLine(aList->data, "Content-Type", aContentType)) return false;
    aList = aList->next;
  }
  for (const HttpHeaderList::Header& header : aHeaders.Items()) {
    if (!aList || !IsHeaderLine(aList->data, header.Name, header.Value)) return false;
    aList = aList->next;
  }
  return aList && std::string_view(aList->data) == kNoExpectLine && !aList->next;
}

}  // namespace

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string HttpReplyTooLargeMessage() {
  return "The reply exceeds the maximum size of " + std::to_string(kMaxHttpReplySize) + " bytes";
}

void HttpHeaderList::Set(const std::string& aName, const std::string& aValue) {
  for (Header& header : fItems) {
    if (SameText(header.Name, aName)) {
      header.Value = aValue;
      return;
    }
  }
  fItems.push_back({aName, aValue});
}

CurlTransfer::CurlTransfer(HttpConnectionCache* aCache) : fCache(aCache) {
  EnsureCurlInitialised();
  // A handle an earlier transfer of the cache handed back comes with the record of the settings it
  // holds: this transfer, which wants the defaults until told otherwise, sets only what differs.
  if (aCache) {
    HttpConnectionCache::IdleHandle idle = aCache->TakeTransferHandle();
    fCurl = idle.Curl;
    fHeaders = idle.HeaderLines;
    fApplied = std::move(idle.Settings);
  }
  if (fCurl) return;
  fCurl = curl_easy_init();
  if (!fCurl) throw VrError("The HTTP client could not be created");
  ApplyDefaults();
}

CurlTransfer::~CurlTransfer() {
  // A cookie store belongs to its transfer: that handle is not handed on. The cache's connections
  // outlive it either way. The next owner sets what its settings change.
  if (fCache && !fCookiesEnabled) {
    curl_easy_setopt(fCurl, CURLOPT_HTTPHEADER, nullptr);
    fCache->KeepTransferHandle({fCurl, fHeaders, std::move(fApplied)});
  } else {
    curl_easy_cleanup(fCurl);
    curl_slist_free_all(fHeaders);
  }
}

void CurlTransfer::ApplyDefaults() {
  curl_easy_setopt(fCurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(fCurl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(fCurl, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(fCurl, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/1.1 keeps the status text of the reply, which the logs and error texts show.
  curl_easy_setopt(fCurl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(fCurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpReplySize));
  curl_easy_setopt(fCurl, CURLOPT_WRITEFUNCTION, &ReceiveBody);
  curl_easy_setopt(fCurl, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
  curl_easy_setopt(fCurl, CURLOPT_XFERINFOFUNCTION, &WatchReadTimeout);
  curl_easy_setopt(fCurl, CURLOPT_PREREQFUNCTION, &CountRequests);
  if (fCache) curl_easy_setopt(fCurl, CURLOPT_SHARE, fCache->Handle());
  fWanted = fApplied = {};
  ApplySettings(true);
}

void CurlTransfer::ApplySettings(bool aAll) {
  const CurlRequestSettings& wanted = fWanted;
  CurlRequestSettings& held = fApplied;
  // Every option of a group is set; the group is recorded as held only when libcurl took all of it
  // (a copy of a text can fail for want of memory), so that the next transfer sets it again.
  int refused = 0;
  const auto set = [&](CURLoption aOption, auto aValue) {
    if (curl_easy_setopt(fCurl, aOption, aValue) != CURLE_OK) ++refused;
  };
  const auto allTaken = [&refused] { return std::exchange(refused, 0) == 0; };
  if (aAll || wanted.ConnectMs != held.ConnectMs || wanted.ReadMs != held.ReadMs) {
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(wanted.ConnectMs));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(wanted.ConnectMs + 3 * wanted.ReadMs));
    if (allTaken()) {
      held.ConnectMs = wanted.ConnectMs;
      held.ReadMs = wanted.ReadMs;
    }
  }
  if (aAll || wanted.VerifyCertificate != held.VerifyCertificate) {
    set(CURLOPT_SSL_VERIFYPEER, wanted.VerifyCertificate ? 1L : 0L);
    set(CURLOPT_SSL_VERIFYHOST, wanted.VerifyCertificate ? 2L : 0L);
    if (allTaken()) held.VerifyCertificate = wanted.VerifyCertificate;
  }
  if (aAll || wanted.FreshConnection != held.FreshConnection) {
    set(CURLOPT_FRESH_CONNECT, wanted.FreshConnection ? 1L : 0L);
    set(CURLOPT_FORBID_REUSE, wanted.FreshConnection ? 1L : 0L);
    if (allTaken()) held.FreshConnection = wanted.FreshConnection;
  }
  if (aAll || wanted.UserAgent != held.UserAgent) {
    const char* userAgent = nullptr;
    std::string oneLine;
    if (!wanted.UserAgent.empty()) userAgent = (oneLine = OneLine(wanted.UserAgent)).c_str();
    set(CURLOPT_USERAGENT, userAgent);
    if (allTaken()) held.UserAgent = wanted.UserAgent;
  }
  if (aAll || wanted.AuthType != held.AuthType || wanted.User != held.User || wanted.Password != held.Password ||
      wanted.Bearer != held.Bearer) {
    const bool withLogin = wanted.AuthType == vrHTTPAuthType::at_Basic || wanted.AuthType == vrHTTPAuthType::at_Digest;
    const bool withBearer = wanted.AuthType == vrHTTPAuthType::at_Bearer;
    long scheme = CURLAUTH_BASIC;  // libcurl's default; sends nothing without credentials
    if (wanted.AuthType == vrHTTPAuthType::at_Digest) scheme = CURLAUTH_DIGEST;
    if (withBearer) scheme = CURLAUTH_BEARER;
    set(CURLOPT_USERNAME, withLogin ? wanted.User.c_str() : nullptr);
    set(CURLOPT_PASSWORD, withLogin ? wanted.Password.c_str() : nullptr);
    set(CURLOPT_XOAUTH2_BEARER, withBearer ? wanted.Bearer.c_str() : nullptr);
    set(CURLOPT_HTTPAUTH, scheme);
    if (allTaken()) {
      held.AuthType = wanted.AuthType;
      held.User = wanted.User;
      held.Password = wanted.Password;
      held.Bearer = wanted.Bearer;
    }
  }
}

void CurlTransfer::UseConnectionCache(HttpConnectionCache* aCache) {
  fCache = aCache;
  curl_easy_setopt(fCurl, CURLOPT_SHARE, aCache ? aCache->Handle() : nullptr);
}

void CurlTransfer::SetTimeouts(int64_t aConnectMs, int64_t aReadMs) {
  fWanted.ConnectMs = std::max<int64_t>(aConnectMs, 1);
  fWanted.ReadMs = std::max<int64_t>(aReadMs, 1);
}

void CurlTransfer::SetVerifyCertificate(bool aVerify) { fWanted.VerifyCertificate = aVerify; }

void CurlTransfer::SetFreshConnection(bool aFresh) { fWanted.FreshConnection = aFresh; }

void CurlTransfer::SetUserAgent(const std::string& aUserAgent) { fWanted.UserAgent = aUserAgent; }

void CurlTransfer::SetAuthentication(vrHTTPAuthType aType, const std::string& aUser, const std::string& aPassword,
                                     const std::string& aBearer) {
  fWanted.AuthType = aType;
  fWanted.User = aUser;
  fWanted.Password = aPassword;
  fWanted.Bearer = aBearer;
}

void CurlTransfer::EnableCookies() {
  curl_easy_setopt(fCurl, CURLOPT_COOKIEFILE, "");
  fCookiesEnabled = true;
}

void CurlTransfer::SetRequestHeaders(std::string_view aContentType, const HttpHeaderList& aHeaders) {
  // A device's consecutive calls send the same lines: the list the handle sent last is kept when
  // it holds them all, in order.
  if (!HeaderLinesMatch(fHeaders, aContentType, aHeaders)) {
    curl_slist* list = nullptr;
    auto appendLine = [&](const char* aLine) {
      curl_slist* longer = curl_slist_append(list, aLine);
      if (!longer) {
        curl_slist_free_all(list);
        throw VrError("Out of memory while building the HTTP request headers");
      }
      list = longer;
    };
    std::string line;
    auto appendHeader = [&](std::string_view aName, std::string_view aValue) {
      line.assign(aName).append(": ").append(aValue);
      std::transform(line.begin(), line.end(), line.begin(), SentHeaderChar);
      appendLine(line.c_str());
    };
    if (!aContentType.empty()) appendHeader("Content-Type", aContentType);
    for (const HttpHeaderList::Header& header : aHeaders.Items()) appendHeader(header.Name, header.Value);
    appendLine(kNoExpectLine);
    curl_slist_free_all(fHeaders);
    fHeaders = list;
  }
  curl_easy_setopt(fCurl, CURLOPT_HTTPHEADER, fHeaders);
}

HttpTransferResult CurlTransfer::Post(const std::string& aURL, std::string_view aBody,
                                      const std::function<void()>& aOnRequestSent) {
  curl_easy_setopt(fCurl, CURLOPT_POST, 1L);
  curl_easy_setopt(fCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aBody.size()));
  curl_easy_setopt(fCurl, CURLOPT_POSTFIELDS, aBody.data());
  HttpTransferResult result = Perform(aURL, aOnRequestSent ? &aOnRequestSent : nullptr);
  curl_easy_setopt(fCurl, CURLOPT_POSTFIELDS, nullptr);
  return result;
}

HttpTransferResult CurlTransfer::Get(const std::string& aURL) {
  curl_easy_setopt(fCurl, CURLOPT_HTTPGET, 1L);
  return Perform(aURL);
}

HttpTransferResult CurlTransfer::Perform(const std::string& aURL, const std::function<void()>* aOnRequestSent) {
  HttpTransferResult result;
  ApplySettings(false);
  ReplySink sink{&result, fCurl, fApplied.ReadMs};
  sink.OnRequestSent = aOnRequestSent;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(fCurl, CURLOPT_URL, aURL.c_str());
  curl_easy_setopt(fCurl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(fCurl, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(fCurl, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(fCurl, CURLOPT_PREREQDATA, &sink);
  curl_easy_setopt(fCurl, CURLOPT_ERRORBUFFER, errorBuffer);

  curl_easy_setopt(fCurl, CURLOPT_NOPROGRESS, 0L);

  result.Code = curl_easy_perform(fCurl);
  // The sink and the buffer live on this stack frame only: nothing may reach them afterwards.
  curl_easy_setopt(fCurl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(fCurl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(fCurl, CURLOPT_PREREQDATA, nullptr);
  if (sink.OnRequestSent) sink.ReportRequestSent();
  if (sink.OnRequestSentError) std::rethrow_exception(sink.OnRequestSentError);

  long status = 0;
  curl_easy_getinfo(fCurl, CURLINFO_RESPONSE_CODE, &status);
  result.StatusCode = static_cast<int32_t>(status);
  if (!result.GotStatus()) result.StatusLine.clear(), result.StatusText.clear();

  if (sink.TooLarge || result.Code == CURLE_FILESIZE_EXCEEDED) {
    result.Code = CURLE_FILESIZE_EXCEEDED;
    result.ErrorText = HttpReplyTooLargeMessage();
  } else if (sink.ReadTimedOut) {
    result.Code = CURLE_OPERATION_TIMEDOUT;
    result.ErrorText = "Read time-out: no data for " + std::to_string(fApplied.ReadMs) + " ms";
  } else if (result.Code != CURLE_OK) {
    result.ErrorText = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result.Code));
  }
  return result;
}

bool CurlTransfer::ConnectionOpen() const {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(fCurl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) return false;
  return socket != CURL_SOCKET_BAD;
}

void CurlTransfer::Restart() {
  CURL* fresh = curl_easy_init();
  if (!fresh) throw VrError("The HTTP client could not be created");
  curl_easy_cleanup(fCurl);
  fCurl = fresh;
  fCookiesEnabled = false;
  ApplyDefaults();
}

}  // namespace vrtf
