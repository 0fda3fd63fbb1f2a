/*
 * Tests VR_HttpClient against a LoopbackHttpServer that records each request and counts
 * connections. NewClient sets up a client as the service layer does and collects its log lines in
 * fLog. The tests check the exact bytes and headers sent, the log sequence ("Write" with the URL,
 * "Write [n]" with the body, "Read [n]" with the reply, "HTTP Error"), which statuses Post and Get
 * accept, time-outs, unreachable targets, certificate checks, the reply size limit, authentication
 * and cookies. The later tests drive CurlTransfer through one HttpConnectionCache: only the
 * connection and TLS session pass to the next transfer, never its settings, headers or cookies.
 */
#include "globalblue/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/CurlTransfer.h"
#include "io/HttpConnectionCache.h"
#include "io/IOHandlerFactory.h"
#include "support/LoopbackHttpServer.h"
#include "support/ParamName.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::LoopbackHttpServer;
using test::SelfSignedCertificate;

// The defaulted equality lets whole log sequences be compared with one EXPECT_EQ.
struct LogEntry {
  tVR_MessageType Type;
  std::string Title;
  std::string Message;
  bool operator==(const LogEntry&) const = default;
};

// Lets gtest print a log entry readably when a comparison fails; only errors get the "ERROR "
// prefix.
void PrintTo(const LogEntry& aEntry, std::ostream* aOut) {
  *aOut << (aEntry.Type == tVR_MessageType::let_error ? "ERROR " : "") << aEntry.Title << ":" << aEntry.Message;
}

constexpr tVR_MessageType kInfo = tVR_MessageType::let_info;
constexpr tVR_MessageType kError = tVR_MessageType::let_error;

// A port on which nothing listens: one a server had and gave back.
int ClosedPort() {
  LoopbackHttpServer server;
  return server.Port();
}

class HttpClientTest : public ::testing::Test {
 protected:
  // A client set up the way the service layer sets it up, logging into fLog.
  std::unique_ptr<VR_HttpClient> NewClient(HttpConnectionCache* aCache = nullptr) {
    auto client = std::make_unique<VR_HttpClient>(aCache);
    client->OnWriteLog = [this](tVR_MessageType aType, const std::string& aTitle, const std::string& aMessage) {
      fLog.push_back({aType, aTitle, aMessage});
    };
    client->ContentType = "application/json";
    client->UserAgent = "Varno MXR Driver";
    return client;
  }
  std::string Url(const std::string& aPath = "/service/api/Test") const { return fServer.BaseURL() + aPath; }

  LoopbackHttpServer fServer;
  std::vector<LogEntry> fLog;
};

// Setting a header twice replaces the value, so one GB-SessionToken line goes out, with the second
// value.
TEST_F(HttpClientTest, PostSendsExactBodyAndHeadersAndLogsEachStep) {
  auto client = NewClient();
  client->SetRequestHeader("Accept", "application/json");
  client->SetRequestHeader("GB-SessionToken", "first");
  client->SetRequestHeader("GB-SessionToken", "second");
  // "Write [14]" counts UTF-16 units while Content-Length counts UTF-8 bytes. The 11 ASCII
  // characters count once each, é is 1 unit and 2 bytes, and the emoji is 2 units and 4 bytes:
  // 11+1+2 = 14 units, and 11+2+4 = 17 bytes.
  const std::string body = R"({"Name":"é😀"})";  // 14 UTF-16 units, 17 bytes

  ASSERT_TRUE(client->Post(Url(), body));

  const test::RecordedRequest request = fServer.LastRequest();
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.Path, "/service/api/Test");
  EXPECT_EQ(request.Body, body);
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("User-Agent"), "Varno MXR Driver");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.HeaderCount("GB-SessionToken"), 1u);
  EXPECT_EQ(request.Header("GB-SessionToken"), "second");
  EXPECT_EQ(request.Header("Content-Length"), "17");
  // Only the headers set by the client go out, with none of the transfer defaults listed here.
  for (const char* absent : {"Accept-Encoding", "Expect", "Authorization", "Cookie", "Accept-Charset",
                             "Accept-Language"}) {
    EXPECT_FALSE(request.HasHeader(absent)) << absent;
  }
  EXPECT_EQ(client->Response(), R"({"ok":true})");
  EXPECT_EQ(client->ResponseContentType(), "application/json");
  // Status code and text come from the reply line; the server's default reply is {"ok":true} with
  // 200.
  EXPECT_EQ(client->LastStatusCode, 200);
  EXPECT_EQ(client->LastStatusText, "OK");
  EXPECT_EQ(fLog, (std::vector<LogEntry>{{kInfo, "Write", Url()},
                                         {kInfo, "Write [14]", body},
                                         {kInfo, "Read [11]", R"({"ok":true})"}}));
}

// Log lines must reach OnWriteLog while the request is in flight, not after the reply. The handler
// holds its reply until two lines have arrived, waiting up to about 10 s in 5 ms steps.
TEST_F(HttpClientTest, RequestLinesAreWrittenWhileTheServerWorks) {
  std::atomic<int> linesWritten{0};
  std::atomic<bool> linesBeforeReply{false};
  fServer.Handle([&](const httplib::Request&, httplib::Response& aResponse) {
    // The request is in; its two lines come before the reply does, or never (the client waits).
    for (int waited = 0; waited < 10000 && linesWritten < 2; waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    linesBeforeReply = linesWritten == 2;
    aResponse.set_content(R"({"ok":true})", "application/json");
  });
  auto client = NewClient();
  // Replaces the fixture's callback to count lines as they come.
  client->OnWriteLog = [&](tVR_MessageType aType, const std::string& aTitle, const std::string& aMessage) {
    fLog.push_back({aType, aTitle, aMessage});
    ++linesWritten;
  };
  // Three calls on one client check that the early lines do not depend on a fresh client.
  for (int call = 0; call < 3; ++call) {
    fLog.clear();
    linesWritten = 0;
    ASSERT_TRUE(client->Post(Url(), R"({"a":1})"));
    EXPECT_TRUE(linesBeforeReply) << "call " << call;
    EXPECT_EQ(fLog, (std::vector<LogEntry>{{kInfo, "Write", Url()},
                                           {kInfo, "Write [7]", R"({"a":1})"},
                                           {kInfo, "Read [11]", R"({"ok":true})"}}));
  }
}

// Each CR and each LF becomes a space, so "\r\n" turns into two spaces and the value stays within
// its own header line.
TEST_F(HttpClientTest, LineBreaksInHeaderValuesCannotAddHeaders) {
  auto client = NewClient();
  client->UserAgent = "Agent\r\nX-Injected: 1";
  client->SetRequestHeader("GB-SessionToken", "token\r\nX-Injected: 2");
  ASSERT_TRUE(client->Post(Url(), "{}"));
  const test::RecordedRequest request = fServer.LastRequest();
  EXPECT_FALSE(request.HasHeader("X-Injected"));
  EXPECT_EQ(request.Header("GB-SessionToken"), "token  X-Injected: 2");
  EXPECT_EQ(request.Header("User-Agent"), "Agent  X-Injected: 1");
}

// An empty body still sends Content-Length 0, but no "Write [0]" line is logged.
TEST_F(HttpClientTest, PostWithEmptyBodyLogsOnlyTheUrl) {
  auto client = NewClient();
  ASSERT_TRUE(client->Post(Url(), ""));
  EXPECT_EQ(fServer.LastRequest().Body, "");
  EXPECT_EQ(fServer.LastRequest().Header("Content-Length"), "0");
  ASSERT_EQ(fLog.size(), 2u);
  EXPECT_EQ(fLog[0], (LogEntry{kInfo, "Write", Url()}));
  EXPECT_THAT(fLog[1].Title, StartsWith("Read ["));
}

struct EncodingCase {
  const char* ContentType;
  const char* SentContentType;
};

class HttpClientEncodingTest : public HttpClientTest, public ::testing::WithParamInterface<EncodingCase> {};

// Only the exact texts "application/json" and "application/xml" pick their paths, and the XML path
// adds a UTF-8 charset. An empty type sends the form type. The body bytes are the same in every
// case.
TEST_P(HttpClientEncodingTest, ContentTypeChoosesTheEncodingByExactText) {
  auto client = NewClient();
  client->ContentType = GetParam().ContentType;
  ASSERT_TRUE(client->Post(Url(), "a=1&b=%C3%A9"));
  EXPECT_EQ(fServer.LastRequest().Header("Content-Type"), GetParam().SentContentType);
  EXPECT_EQ(fServer.LastRequest().Body, "a=1&b=%C3%A9");
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, HttpClientEncodingTest,
    ::testing::Values(EncodingCase{"application/json", "application/json"},
                      EncodingCase{"application/xml", "application/xml; charset=utf-8"},
                      EncodingCase{"", "application/x-www-form-urlencoded"},
                      EncodingCase{"application/x-www-form-urlencoded", "application/x-www-form-urlencoded"},
                      // Other letter case takes the form path with the persistent header as given.
                      EncodingCase{"Application/JSON", "Application/JSON"}),
    [](const auto& aInfo) { return test::ParamName(aInfo.param.ContentType); });

struct StatusCase {
  int Status;
  bool PostAccepted;
  bool GetAccepted;
  const char* StatusText;
};

// Each reply carries a Location to /moved and a JSON body naming the status, so a followed
// redirect would show up as a second request.
class HttpClientStatusTest : public HttpClientTest, public ::testing::WithParamInterface<StatusCase> {
 protected:
  void SetUp() override {
    fServer.Handle([](const httplib::Request& aRequest, httplib::Response& aResponse) {
      if (aRequest.path == "/moved") {
        aResponse.set_content("followed", "text/plain");
        return;
      }
      aResponse.status = GetParam().Status;
      aResponse.set_header("Location", "/moved");
      aResponse.set_content(R"({"ErrorMessage":"status )" + std::to_string(GetParam().Status) + "\"}",
                            "application/json");
    });
  }
  std::string ExpectedBody() const { return R"({"ErrorMessage":"status )" + std::to_string(GetParam().Status) + "\"}"; }
  LogEntry ExpectedHttpError() const {
    return {kError, "HTTP Error", std::to_string(GetParam().Status) + " - " + GetParam().StatusText};
  }
};

// Post accepts 2xx and also 302 and 308, but not 300. A refused reply's body is still kept and
// logged as "Read", and an "HTTP Error" line follows.
TEST_P(HttpClientStatusTest, PostAcceptsSuccessAndRedirectsKeepsTheBodyOfARefusal) {
  auto client = NewClient();
  EXPECT_EQ(client->Post(Url(), "{}"), GetParam().PostAccepted);
  EXPECT_EQ(client->LastStatusCode, GetParam().Status);
  EXPECT_EQ(client->LastStatusText, GetParam().StatusText);
  EXPECT_EQ(client->Response(), ExpectedBody());
  EXPECT_EQ(fServer.Requests().size(), 1u) << "a redirect must not be followed";
  ASSERT_GE(fLog.size(), 3u);
  // The read line counts the body's characters, all ASCII here.
  EXPECT_EQ(fLog[2], (LogEntry{kInfo, "Read [" + std::to_string(ExpectedBody().size()) + "]", ExpectedBody()}));
  if (GetParam().PostAccepted) {
    EXPECT_EQ(fLog.size(), 3u);
  } else {
    ASSERT_EQ(fLog.size(), 4u);
    EXPECT_EQ(fLog[3], ExpectedHttpError());
  }
}

// Get accepts only 2xx, logs its URL under "GET" and keeps the body either way.
TEST_P(HttpClientStatusTest, GetAcceptsOnlySuccess) {
  auto client = NewClient();
  EXPECT_EQ(client->Get(Url()), GetParam().GetAccepted);
  EXPECT_EQ(client->LastStatusCode, GetParam().Status);
  EXPECT_EQ(client->Response(), ExpectedBody());
  EXPECT_EQ(fServer.LastRequest().Method, "GET");
  EXPECT_EQ(fServer.Requests().size(), 1u);
  EXPECT_EQ(fLog.front(), (LogEntry{kInfo, "GET", Url()}));
  if (GetParam().GetAccepted) {
    EXPECT_EQ(fLog.back().Title, "Read [" + std::to_string(ExpectedBody().size()) + "]");
  } else {
    EXPECT_EQ(fLog.back(), ExpectedHttpError());
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpClientStatusTest,
                         ::testing::Values(StatusCase{200, true, true, "OK"}, StatusCase{201, true, true, "Created"},
                                           StatusCase{300, false, false, "Multiple Choice"},
                                           StatusCase{302, true, false, "Found"},
                                           StatusCase{308, true, false, "Permanent Redirect"},
                                           StatusCase{400, false, false, "Bad Request"},
                                           StatusCase{403, false, false, "Forbidden"},
                                           StatusCase{500, false, false, "Internal Server Error"}),
                         [](const auto& aInfo) { return "Status" + std::to_string(aInfo.param.Status); });

// User agent and content type reach the transfer on the first Post only, so changing them later
// changes nothing sent. ReadTimeout is read on every Post: 10 s first, then 1 s against an 8 s
// delay.
TEST_F(HttpClientTest, SettingsReachTheTransferOnceButReadTimeoutEveryPost) {
  fServer.Handle([this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    if (aRequest.path == "/slow") fServer.WaitBeforeReply(8000);
    aResponse.set_content("{}", "application/json");
  });
  auto client = NewClient();
  client->ReadTimeout = 10;
  ASSERT_TRUE(client->Post(Url(), "{}"));

  client->UserAgent = "Other Agent";
  client->ContentType = "text/plain";
  ASSERT_TRUE(client->Post(Url(), "{}"));
  EXPECT_EQ(fServer.LastRequest().Header("User-Agent"), "Varno MXR Driver");
  EXPECT_EQ(fServer.LastRequest().Header("Content-Type"), "application/json");

  client->ReadTimeout = 1;
  EXPECT_FALSE(client->Post(Url("/slow"), "{}"));
  // A transport failure puts the libcurl code, not an HTTP status, into LastStatusCode.
  EXPECT_EQ(client->LastStatusCode, CURLE_OPERATION_TIMEDOUT);
}

TEST_F(HttpClientTest, SlowReplyEndsWithTheReadTimeout) {
  fServer.Handle([this](const httplib::Request&, httplib::Response& aResponse) {
    fServer.WaitBeforeReply(8000);
    aResponse.set_content("{}", "application/json");
  });
  auto client = NewClient();
  client->ReadTimeout = 1;
  EXPECT_FALSE(client->Post(Url(), "{}"));
  EXPECT_EQ(client->LastStatusCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(fLog.back().Type, kError);
  EXPECT_EQ(fLog.back().Title, "HTTP Error");
  // 28 is CURLE_OPERATION_TIMEDOUT, and the 1 s ReadTimeout is reported as 1000 ms.
  EXPECT_EQ(fLog.back().Message, "28 - Read time-out: no data for 1000 ms");
}

struct UnreachableCase {
  const char* Name;
  const char* URL;  // "{closed}" stands for a loopback port on which nothing listens
  CURLcode Reason;
};

class HttpClientUnreachableTest : public HttpClientTest, public ::testing::WithParamInterface<UnreachableCase> {};

// A first successful Post fills Response; the failing Post leaves that earlier body in place.
TEST_P(HttpClientUnreachableTest, NoReplyGivesTheFailureReasonAndKeepsTheResponse) {
  auto client = NewClient();
  ASSERT_TRUE(client->Post(Url(), "{}"));
  fLog.clear();

  std::string url = GetParam().URL;
  // Replaces the placeholder with a loopback URL on a port that has no listener.
  if (url == "{closed}") url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  EXPECT_FALSE(client->Post(url, "{}"));
  EXPECT_EQ(client->LastStatusCode, GetParam().Reason);
  EXPECT_FALSE(client->LastStatusText.empty());
  EXPECT_EQ(client->Response(), R"({"ok":true})");
  // The two request lines are logged even though nothing was sent, then the error gives the code
  // and LastStatusText.
  ASSERT_EQ(fLog.size(), 3u);
  // The request never went out: its lines come all the same, before the error.
  EXPECT_EQ(fLog[0], (LogEntry{kInfo, "Write", url}));
  EXPECT_EQ(fLog[1], (LogEntry{kInfo, "Write [2]", "{}"}));
  EXPECT_EQ(fLog[2], (LogEntry{kError, "HTTP Error",
                               std::to_string(GetParam().Reason) + " - " + client->LastStatusText}));
}

// A file URL is refused as an unsupported protocol rather than read.
INSTANTIATE_TEST_SUITE_P(
    Failures, HttpClientUnreachableTest,
    ::testing::Values(
        UnreachableCase{"ConnectionRefused", "{closed}", CURLE_COULDNT_CONNECT},
        UnreachableCase{"UnknownHost", "http://nohost.invalid/x", CURLE_COULDNT_RESOLVE_HOST},
        UnreachableCase{"NotHttp", "file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Verification is on by default. The handshake fails before any request reaches the server, so
// Response is empty and the error mentions the certificate.
TEST_F(HttpClientTest, SelfSignedCertificateFailsUnlessVerificationIsOff) {
  const SelfSignedCertificate& certificate = SelfSignedCertificate::Get();
  LoopbackHttpServer https(certificate.CertificateFile, certificate.KeyFile);

  auto verifying = NewClient();
  EXPECT_FALSE(verifying->Post(https.BaseURL() + "/x", "{}"));
  EXPECT_EQ(verifying->LastStatusCode, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(verifying->Response(), "");
  EXPECT_EQ(fLog.back().Title, "HTTP Error");
  EXPECT_THAT(fLog.back().Message, HasSubstr("certificate"));
  EXPECT_TRUE(https.Requests().empty());

  auto trusting = NewClient();
  // With verification off, the same server is accepted.
  trusting->VerifyCertificate = false;
  EXPECT_TRUE(trusting->Post(https.BaseURL() + "/x", "{}"));
  EXPECT_EQ(trusting->Response(), R"({"ok":true})");
}

// The client logs what it sends and receives as it is; the device channel it logs through masks.
TEST_F(HttpClientTest, PasswordsAndTokensAreMaskedInTheDeviceLog) {
  fServer.Handle([](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_content(R"({"Token":"tok-4711","UserStatusCode":0})", "application/json");
  });
  const std::string body = R"({"Username":"shop","Password":"pa\"ss-0815","TokenLifetime":3600})";
  std::string file;
  {
    kConnection connection;
    connection.ConnectionType = vrConnectionType::Com;
    // A COM connection is enough to get a channel with a log file in a scratch folder. The file
    // name is taken before the channel is destroyed at the end of the block, and the file is read
    // after that.
    std::unique_ptr<kIOHandler> channel = CreateChannel(connection, test::MakeTempFolder("http-log"), "GB");
    file = channel->GetLogFileName();
    auto client = NewClient();
    // Routes the client's lines through the channel, which masks them before writing.
    client->OnWriteLog = channel->LogEvent();
    ASSERT_TRUE(client->Post(Url(), body));
    EXPECT_EQ(fServer.LastRequest().Body, body) << "only the log is masked";
    EXPECT_EQ(client->Response(), R"({"Token":"tok-4711","UserStatusCode":0})");
    ASSERT_TRUE(client->Get(Url("/page?lang=it&sessiontoken=st-0815")));
  }
  const std::string log = test::ReadFile(file);
  // The password value with its escaped quote, the reply's token and the sessiontoken query value
  // are each replaced by "***". The other fields and the CR LF line end stay as they were.
  for (const std::string& line :
       {" - Write [" + std::to_string(body.size()) + R"(]:{"Username":"shop","Password":"***","TokenLifetime":3600})",
        std::string(R"( - Read [39]:{"Token":"***","UserStatusCode":0})"),
        " - GET:" + Url("/page?lang=it&sessiontoken=***")})
    EXPECT_THAT(log, HasSubstr(line + "\r\n"));
  // Neither secret appears anywhere in the file.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("0815")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("4711")));
}

// Five fresh clients sharing one cache send five requests over one connection.
TEST_F(HttpClientTest, OneCacheReusesOneConnectionAcrossFreshClients) {
  HttpConnectionCache cache;
  for (int call = 0; call < 5; ++call) ASSERT_TRUE(NewClient(&cache)->Post(Url(), "{}"));
  EXPECT_EQ(fServer.Requests().size(), 5u);
  EXPECT_EQ(fServer.ConnectionCount(), 1u);
}

// The cache hands a transfer's handle on to the next transfer: none of the earlier one's settings,
// and not its cookies, may go with it; only the connection does.
TEST_F(HttpClientTest, ATransferOfTheCacheInheritsNothingButTheConnection) {
  // Every reply sets a cookie, so a handed-on cookie store would show up in the next request.
  fServer.Handle([](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_header("Set-Cookie", "sid=abc; Path=/");
    aResponse.set_content("{}", "application/json");
  });
  HttpConnectionCache cache;
  for (bool withCookies : {false, true}) {
    {
      CurlTransfer first(&cache);
      first.SetUserAgent("First Agent");
      first.SetAuthentication(vrHTTPAuthType::at_Basic, "user", "pass", "");
      HttpHeaderList headers;
      headers.Set("X-First", "1");
      first.SetRequestHeaders("application/json", headers);
      if (withCookies) first.EnableCookies();
      ASSERT_TRUE(first.Post(Url(), "{}").Complete());
      ASSERT_TRUE(first.Post(Url(), "{}").Complete());
      EXPECT_EQ(fServer.LastRequest().Header("Authorization"), "Basic dXNlcjpwYXNz");
      EXPECT_EQ(fServer.LastRequest().HasHeader("Cookie"), withCookies);
    }
    // The next transfer takes the handle back from the cache and sets nothing itself, so none of
    // the four headers may appear.
    CurlTransfer next(&cache);
    ASSERT_TRUE(next.Post(Url(), "{}").Complete());
    for (const char* header : {"User-Agent", "Authorization", "X-First", "Cookie"})
      EXPECT_FALSE(fServer.LastRequest().HasHeader(header)) << header << (withCookies ? " after cookies" : "");
  }
  // Both rounds and all their transfers used one connection.
  EXPECT_EQ(fServer.ConnectionCount(), 1u);
}

// A handle that was set to a fresh connection per transfer is handed on with that setting undone:
// the next transfers of the cache share one connection again.
TEST_F(HttpClientTest, AFreshConnectionSettingIsNotHandedOn) {
  HttpConnectionCache cache;
  {
    CurlTransfer fresh(&cache);
    // This transfer opens its own connection, which is the first of the two counted.
    fresh.SetFreshConnection(true);
    ASSERT_TRUE(fresh.Post(Url(), "{}").Complete());
  }
  for (int call = 0; call < 3; ++call) {
    CurlTransfer next(&cache);
    ASSERT_TRUE(next.Post(Url(), "{}").Complete());
  }
  // The three later transfers share one new connection, giving 2 in all.
  EXPECT_EQ(fServer.ConnectionCount(), 2u);
}

// The header lines of the handle's last transfer are kept with it and sent again only when the
// next transfer's lines are the same; any change, even one line fewer, sends the new lines.
TEST_F(HttpClientTest, ATransferOfTheCacheSendsItsOwnHeaderLines) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Steps in pairs: a repeat sends the same lines, and each change sends new ones: another token,
  // one line fewer, an empty content type, a value with CR LF, a value with a NUL, no lines at
  // all.
  const std::pair<std::string, Headers> steps[] = {
      {"application/json", {{"Accept", "application/json"}, {"GB-SessionToken", "t1"}}},
      {"application/json", {{"Accept", "application/json"}, {"GB-SessionToken", "t1"}}},
      {"application/json", {{"Accept", "application/json"}, {"GB-SessionToken", "t2"}}},
      {"application/json", {{"Accept", "application/json"}}},
      {"", {{"Accept", "application/json"}}},
      {"application/json", {{"Accept", "application/json"}, {"X-Broken", "a\r\nX-Injected: 1"}}},
      {"application/json", {{"Accept", "application/json"}, {"X-Broken", "a\r\nX-Injected: 1"}}},
      {"application/json", {{"Accept", "application/json"}, {"GB-SessionToken", std::string("t3\0x", 4)}}},
      {"application/json", {{"Accept", "application/json"}, {"GB-SessionToken", std::string("t3\0x", 4)}}},
      {"application/json", {}},
  };
  HttpConnectionCache cache;
  for (const auto& [contentType, sent] : steps) {
    CurlTransfer transfer(&cache);
    HttpHeaderList headers;
    for (const auto& [name, value] : sent) headers.Set(name, value);
    transfer.SetRequestHeaders(contentType, headers);
    ASSERT_TRUE(transfer.Post(Url(), "{}").Complete());
    const auto& request = fServer.LastRequest();
    // Without lines of ours libcurl sends its own defaults.
    EXPECT_EQ(request.Header("Content-Type"), contentType.empty() ? "application/x-www-form-urlencoded" : contentType);
    EXPECT_EQ(request.Header("Accept"), sent.empty() ? "*/*" : "application/json");
    const bool withToken = sent.size() == 2 && sent[1].first == "GB-SessionToken";
    EXPECT_EQ(request.HasHeader("GB-SessionToken"), withToken);
    if (withToken) {
      // The value is cut at the NUL, so "t3" is sent.
      EXPECT_EQ(request.Header("GB-SessionToken"), sent[1].second.substr(0, 2)) << "a NUL ends the line";
    }
    // X-Broken goes out exactly in the CR LF steps, and its line break never starts a new header.
    EXPECT_EQ(request.HasHeader("X-Broken"), sent.size() == 2 && !withToken);
    EXPECT_FALSE(request.HasHeader("X-Injected"));
  }
  // Changing header lines does not cost a new connection.
  EXPECT_EQ(fServer.ConnectionCount(), 1u);
}

// Without a cache, each of the three clients opens its own connection.
TEST_F(HttpClientTest, WithoutACacheEachClientConnectsAnew) {
  for (int call = 0; call < 3; ++call) ASSERT_TRUE(NewClient()->Post(Url(), "{}"));
  EXPECT_EQ(fServer.ConnectionCount(), 3u);
}

// A TLS connection is reused across fresh clients through the cache, just as a plain one is.
TEST_F(HttpClientTest, OneCacheReusesOneTlsConnection) {
  const SelfSignedCertificate& certificate = SelfSignedCertificate::Get();
  LoopbackHttpServer https(certificate.CertificateFile, certificate.KeyFile);
  HttpConnectionCache cache;
  for (int call = 0; call < 5; ++call) {
    auto client = NewClient(&cache);
    client->VerifyCertificate = false;
    ASSERT_TRUE(client->Post(https.BaseURL() + "/x", "{}"));
  }
  EXPECT_EQ(https.ConnectionCount(), 1u);
}

// The server closes every connection after its reply, so each Post connects anew (4 in all). The
// cache's stored TLS session lets the second and third handshakes resume; the client without a
// cache does not.
TEST_F(HttpClientTest, NewTlsConnectionsOfOneCacheResumeTheSession) {
  const SelfSignedCertificate& certificate = SelfSignedCertificate::Get();
  LoopbackHttpServer https(certificate.CertificateFile, certificate.KeyFile);
  https.Handle([](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_header("Connection", "close");
    aResponse.set_content("{}", "application/json");
  });
  auto postThrough = [&](HttpConnectionCache* aCache) {
    auto client = NewClient(aCache);
    client->VerifyCertificate = false;
    ASSERT_TRUE(client->Post(https.BaseURL() + "/x", "{}"));
  };
  HttpConnectionCache cache;
  for (int call = 0; call < 3; ++call) postThrough(&cache);
  postThrough(nullptr);

  const std::vector<test::RecordedRequest> requests = https.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(https.ConnectionCount(), 4u);
  EXPECT_FALSE(requests[0].TlsSessionResumed);
  EXPECT_TRUE(requests[1].TlsSessionResumed);
  EXPECT_TRUE(requests[2].TlsSessionResumed);
  EXPECT_FALSE(requests[3].TlsSessionResumed) << "a client without the cache starts a new session";
}

struct ReplySizeCase {
  const char* Name;
  size_t Size;
  bool Chunked;  // without Content-Length, so the limit is found while receiving
  bool Accepted;
};

class HttpClientReplySizeTest : public HttpClientTest, public ::testing::WithParamInterface<ReplySizeCase> {};

// A reply with Content-Length is judged by its length up front. A chunked one is judged while it
// arrives. Past kMaxHttpReplySize, Response is emptied, the 200 status stays, and the text and log
// line use HttpReplyTooLargeMessage.
TEST_P(HttpClientReplySizeTest, RepliesUpToTheMaximumSizeAreKept) {
  const ReplySizeCase size = GetParam();
  fServer.Handle([size](const httplib::Request&, httplib::Response& aResponse) {
    auto reply = std::make_shared<std::string>(size.Size, 'x');
    if (!size.Chunked) {
      aResponse.set_content(*reply, "text/plain");
      return;
    }
    aResponse.set_chunked_content_provider("text/plain", [reply](size_t aOffset, httplib::DataSink& aSink) {
      // Pieces of at most 1 MiB: a 10 MiB reply goes out in 10 writes, and the next call, with
      // nothing left, ends the stream.
      const size_t piece = std::min<size_t>(1 << 20, reply->size() - aOffset);
      if (piece == 0) {
        aSink.done();
      } else {
        aSink.write(reply->data() + aOffset, piece);
      }
      return true;
    });
  });
  auto client = NewClient();
  EXPECT_EQ(client->Post(Url(), "{}"), size.Accepted);
  if (size.Accepted) {
    EXPECT_EQ(client->Response().size(), size.Size);
  } else {
    EXPECT_EQ(client->Response(), "");
    EXPECT_EQ(client->LastStatusCode, 200);
    EXPECT_EQ(client->LastStatusText, HttpReplyTooLargeMessage());
    EXPECT_EQ(fLog.back(), (LogEntry{kError, "PostXml method error", "200 - " + HttpReplyTooLargeMessage()}));
  }
}

// 10u << 20 is 10 MiB, within the limit; the other two cases are one byte over it.
INSTANTIATE_TEST_SUITE_P(Sizes, HttpClientReplySizeTest,
                         ::testing::Values(ReplySizeCase{"TenMegabytes", 10u << 20, false, true},
                                           ReplySizeCase{"TenMegabytesChunked", 10u << 20, true, true},
                                           ReplySizeCase{"AboveMaximum", kMaxHttpReplySize + 1, false, false},
                                           ReplySizeCase{"AboveMaximumChunked", kMaxHttpReplySize + 1, true, false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct AuthCase {
  const char* Name;
  vrHTTPAuthType Type;
  const char* Password;
  bool Accepted;
  const char* Authorization;  // expected header of the last request; nullptr: checked by digest
};

class HttpClientAuthTest : public HttpClientTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(HttpClientAuthTest, AuthenticationByAuthType) {
  const AuthCase auth = GetParam();
  // For Digest, the handler challenges until the Authorization matches user and pass; the other
  // schemes are answered at once.
  fServer.Handle([auth](const httplib::Request& aRequest, httplib::Response& aResponse) {
    if (auth.Type == vrHTTPAuthType::at_Digest && !test::CheckDigestAuthorization(aRequest, aResponse, "user", "pass")) {
      return;
    }
    aResponse.set_content("{}", "application/json");
  });
  auto client = NewClient();
  client->AuthType = auth.Type;
  client->User = "user";
  client->Password = auth.Password;
  // Bearer is set in every case but sent only under at_Bearer.
  client->Bearer = "bearer-token";
  EXPECT_EQ(client->Post(Url(), "{}"), auth.Accepted);
  if (auth.Authorization) {
    EXPECT_EQ(fServer.LastRequest().Header("Authorization"), auth.Authorization);
  }
  // The body still arrives after the Digest challenge and retry.
  EXPECT_EQ(fServer.LastRequest().Body, "{}");
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, HttpClientAuthTest,
    ::testing::Values(AuthCase{"None", vrHTTPAuthType::at_None, "pass", true, ""},
                      AuthCase{"Basic", vrHTTPAuthType::at_Basic, "pass", true, "Basic dXNlcjpwYXNz"},
                      AuthCase{"Bearer", vrHTTPAuthType::at_Bearer, "pass", true, "Bearer bearer-token"},
                      AuthCase{"Digest", vrHTTPAuthType::at_Digest, "pass", true, nullptr},
                      AuthCase{"DigestWrongPassword", vrHTTPAuthType::at_Digest, "wrong", false, nullptr}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// After ManageCookies(), which returns true here, the cookie set by the POST reply goes with the
// following GET. A client that never calls it sends no Cookie, even on its second request.
TEST_F(HttpClientTest, CookiesAreKeptOnlyWhenManaged) {
  fServer.Handle([](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_header("Set-Cookie", "sid=abc; Path=/");
    aResponse.set_content("{}", "application/json");
  });
  auto managed = NewClient();
  EXPECT_TRUE(managed->ManageCookies());
  ASSERT_TRUE(managed->Post(Url(), "{}"));
  ASSERT_TRUE(managed->Get(Url()));
  EXPECT_EQ(fServer.LastRequest().Header("Cookie"), "sid=abc");

  auto unmanaged = NewClient();
  ASSERT_TRUE(unmanaged->Post(Url(), "{}"));
  ASSERT_TRUE(unmanaged->Post(Url(), "{}"));
  EXPECT_FALSE(fServer.LastRequest().HasHeader("Cookie"));
}

}  // namespace
}  // namespace vrtf
