/*
 * Drives the HTTP channel against a loopback server that records each request and can be given a
 * handler per test. Write posts its text to the channel's URL, keeps the reply body in Response
 * and the status in ResponseCode, and a failure sets an error state that a later success does not
 * clear. NewChannel builds the channel from fConnection, so settings made on fConnection must come
 * before it; later changes go through the channel's own fields such as AuthType, Password and
 * VerifyCertificate. Logs are read only after the channel is destroyed. Parametrised suites cover
 * URL composition, failures that bring no status, and DecodeError's status texts.
 */
#include "io/IOHandlerHttp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/VrError.h"
#include "io/CurlTransfer.h"
#include "io/IOHandlerFactory.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/ParamName.h"

namespace vrtf {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using test::LoopbackHttpServer;

// A channel with a log of its own, aimed at the loopback server.
class IOHandlerHttpTest : public ::testing::Test {
 protected:
  // The 1000 read time-out is far below the 8000 wait of the slow case, so that case ends by
  // time-out.
  void SetUp() override {
    fConnection.ConnectionType = vrConnectionType::HTTP;
    fConnection.URL = fServer.BaseURL() + "/device";
    fConnection.SetReadTimeOut(1000);
    fLogFolder = test::MakeTempFolder("http-channel");
  }
  // The log file name is recorded so LogOf can still find the file after the channel is gone.
  std::unique_ptr<kIOHandler_HTTP> NewChannel() {
    auto channel = std::make_unique<kIOHandler_HTTP>(&fConnection, fLogFolder, "HttpChannel");
    fLogFile = channel->GetLogFileName();
    return channel;
  }
  // The whole log; the channel must be gone, so every line is written.
  std::string LogOf(std::unique_ptr<kIOHandler_HTTP> aChannel) {
    aChannel.reset();
    return test::ReadFile(fLogFile);
  }

  LoopbackHttpServer fServer;
  kConnection fConnection;
  std::string fLogFolder;
  std::string fLogFile;
};

struct UrlCase {
  const char* URL;
  const char* Address;
  int32_t Port;
  const char* Expected;
};

class IOHandlerHttpUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IOHandlerHttpUrlTest, UrlComesFromTheConnection) {
  kConnection connection;
  connection.URL = GetParam().URL;
  connection.Address = GetParam().Address;
  connection.Port = GetParam().Port;
  connection.AuthType = vrHTTPAuthType::at_Digest;
  connection.User = "u";
  connection.Password = "p";
  kIOHandler_HTTP channel(&connection, "", "");
  EXPECT_EQ(channel.URL, GetParam().Expected);
  EXPECT_EQ(channel.AuthType, vrHTTPAuthType::at_Digest);
  EXPECT_EQ(channel.User, "u");
  EXPECT_EQ(channel.Password, "p");
  EXPECT_EQ(channel.ContentType, "");
}

INSTANTIATE_TEST_SUITE_P(Connections, IOHandlerHttpUrlTest,
                         ::testing::Values(UrlCase{"", "10.0.0.5", 8080, "10.0.0.5:8080"},
                                           UrlCase{"", "10.0.0.5", 0, "10.0.0.5"},
                                           UrlCase{"https://h/x", "10.0.0.5", 8080, "https://h/x"}),
                         [](const auto& aInfo) { return test::ParamName(aInfo.param.Expected); });

TEST_F(IOHandlerHttpTest, WritePostsUtf8AndLogsSizeInBytes) {
  auto channel = NewChannel();
  channel->ContentType = "text/plain; charset=utf-8";
  // Setting the same header name again replaces the value, so the server sees one X-Shop header,
  // carrying "second".
  channel->SetParameter("X-Shop", "first");
  channel->SetParameter("X-Shop", "second");

  // "abé" is three characters, but é takes two bytes in UTF-8, so the log reports size 4: the body
  // goes out as UTF-8 and the size is counted in bytes.
  EXPECT_TRUE(channel->Write("abé"));

  const test::RecordedRequest request = fServer.LastRequest();
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.Path, "/device");
  EXPECT_EQ(request.Body, "abé");
  EXPECT_EQ(request.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(request.HeaderCount("X-Shop"), 1u);
  EXPECT_EQ(request.Header("X-Shop"), "second");
  // Without an auth type no Authorization header is sent, and the channel asks for no compressed
  // encoding.
  EXPECT_FALSE(request.HasHeader("Authorization"));
  EXPECT_FALSE(request.HasHeader("Accept-Encoding"));
  // The server's default handler answers 200 with this JSON body.
  EXPECT_EQ(channel->Response, R"({"ok":true})");
  EXPECT_EQ(channel->ResponseCode, 200);
  EXPECT_FALSE(channel->ErrorFound());

  const std::string log = LogOf(std::move(channel));
  EXPECT_THAT(log, HasSubstr(" - Write [4]:abé\r\n"));
  EXPECT_THAT(log, HasSubstr(" - Read:ResponseCode:200\r\n{\"ok\":true}\r\n"));
}

TEST_F(IOHandlerHttpTest, RefusedStatusSetsTheErrorStateWhichASuccessDoesNotClear) {
  auto channel = NewChannel();
  ASSERT_TRUE(channel->Write("first"));
  fServer.Handle([](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.status = 404;
    aResponse.set_content("missing", "text/plain");
  });

  // A 404 makes Write return false and leaves Response holding the earlier successful body, while
  // ResponseCode takes the new status.
  EXPECT_FALSE(channel->Write("second"));
  EXPECT_EQ(channel->ResponseCode, 404);
  EXPECT_EQ(channel->Response, R"({"ok":true})") << "Response keeps the last successful body";
  EXPECT_TRUE(channel->ErrorFound());
  EXPECT_EQ(channel->ErrorCode(), 404);
  // The message joins the reply's status line with DecodeError's text for the code.
  EXPECT_EQ(channel->ErrorMessage(), "HTTP/1.1 404 Not Found Not Found");

  // The next reply succeeds, yet ErrorFound and ErrorCode still report the 404 from before.
  fServer.Handle([](const httplib::Request&, httplib::Response& aResponse) { aResponse.set_content("{}", "x/y"); });
  EXPECT_TRUE(channel->Write("third"));
  EXPECT_TRUE(channel->ErrorFound());
  EXPECT_EQ(channel->ErrorCode(), 404);

  const std::string log = LogOf(std::move(channel));
  // A refused status is logged twice, once as the status line and once as the code with its text.
  // The Read line then pairs the new code with the kept body.
  EXPECT_THAT(log, HasSubstr(" - ERROR - Post Error:HTTP/1.1 404 Not Found\r\n"));
  EXPECT_THAT(log, HasSubstr(" - ERROR - Post Error:404 Not Found\r\n"));
  EXPECT_THAT(log, HasSubstr(" - Read:ResponseCode:404\r\n{\"ok\":true}\r\n"));
}

struct NoStatusCase {
  const char* Name;
  const char* URL;  // "{closed}": a loopback port where nothing listens; "{slow}": a reply after 8 s
};

class IOHandlerHttpNoStatusTest : public IOHandlerHttpTest, public ::testing::WithParamInterface<NoStatusCase> {};

// Each case fails before any status arrives, so ResponseCode and ErrorCode take kNoStatus, which
// the log shows as -1. The message carries the transport's own text before " Unknown".
TEST_P(IOHandlerHttpNoStatusTest, FailureWithoutStatusIsRecordedNotRaised) {
  const std::string url = GetParam().URL;
  if (url == "{closed}") {
    // The port of a server that is destroyed when the braces end gives a loopback port with
    // nothing listening.
    int port = 0;
    { port = LoopbackHttpServer().Port(); }
    fConnection.URL = "127.0.0.1:" + std::to_string(port);
  } else if (url == "{slow}") {
    // The handler waits 8000 before replying, longer than the read time-out set in SetUp.
    fServer.Handle([this](const httplib::Request&, httplib::Response& aResponse) {
      fServer.WaitBeforeReply(8000);
      aResponse.set_content("late", "text/plain");
    });
  } else {
    fConnection.URL = url;
  }
  auto channel = NewChannel();

  EXPECT_FALSE(channel->Write("x"));
  EXPECT_EQ(channel->ResponseCode, kIOHandler_HTTP::kNoStatus);
  EXPECT_EQ(channel->ErrorCode(), kIOHandler_HTTP::kNoStatus);
  EXPECT_THAT(channel->ErrorMessage(), EndsWith(" Unknown"));
  EXPECT_GT(channel->ErrorMessage().size(), std::string(" Unknown").size());
  EXPECT_EQ(channel->Response, "");

  const std::string log = LogOf(std::move(channel));
  EXPECT_THAT(log, HasSubstr(" - ERROR - Post Error:-1 Unknown\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Failures, IOHandlerHttpNoStatusTest,
                         ::testing::Values(NoStatusCase{"ConnectionRefused", "{closed}"},
                                           NoStatusCase{"UnknownHost", "http://nohost.invalid/x"},
                                           NoStatusCase{"ReadTimeout", "{slow}"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The reply is one byte over kMaxHttpReplySize, so a success status arrives but reading the body
// fails. That gives code 999 with HttpReplyTooLargeMessage as the message and logged text, rather
// than the "code text" form, and Response keeps the earlier body.
TEST_F(IOHandlerHttpTest, FailureAfterSuccessStatusGives999) {
  auto channel = NewChannel();
  ASSERT_TRUE(channel->Write("first"));
  fServer.Handle([](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_content(std::string(kMaxHttpReplySize + 1, 'x'), "text/plain");
  });

  EXPECT_FALSE(channel->Write("second"));
  EXPECT_EQ(channel->ResponseCode, 999);
  EXPECT_EQ(channel->ErrorCode(), 999);
  EXPECT_EQ(channel->ErrorMessage(), HttpReplyTooLargeMessage());
  EXPECT_EQ(channel->Response, R"({"ok":true})");

  const std::string log = LogOf(std::move(channel));
  EXPECT_THAT(log, HasSubstr(" - ERROR - Post Error:" + HttpReplyTooLargeMessage() + "\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("Post Error:999")));
}

// The provider returns true forever and sends one byte every 200, each gap shorter than the 500
// read time-out. Only an overall bound on the request can end it, and because a status had already
// come, the code is kFailedAfterSuccessStatus. "imed out" matches both capitalisations of the
// transport text.
TEST_F(IOHandlerHttpTest, TricklingReplyEndsWithinTheOverallBound) {
  fServer.Handle([this](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& aSink) {
      fServer.WaitBeforeReply(200);
      aSink.write("x", 1);
      return true;
    });
  });
  fConnection.SetConnectTimeOut(500);
  fConnection.SetReadTimeOut(500);
  auto channel = NewChannel();
  EXPECT_FALSE(channel->Write("x"));
  EXPECT_EQ(channel->ResponseCode, kIOHandler_HTTP::kFailedAfterSuccessStatus);
  EXPECT_THAT(channel->ErrorMessage(), HasSubstr("imed out"));
}

// Once basic credentials have been sent, switching the channel's AuthType to at_None still sends
// the same Authorization header on the next Write.
TEST_F(IOHandlerHttpTest, BasicAuthenticationStaysOnWhenAuthTypeTurnsNone) {
  fConnection.AuthType = vrHTTPAuthType::at_Basic;
  fConnection.User = "user";
  fConnection.Password = "pass";
  auto channel = NewChannel();
  ASSERT_TRUE(channel->Write("x"));
  EXPECT_EQ(fServer.LastRequest().Header("Authorization"), "Basic dXNlcjpwYXNz");

  channel->AuthType = vrHTTPAuthType::at_None;
  ASSERT_TRUE(channel->Write("x"));
  EXPECT_EQ(fServer.LastRequest().Header("Authorization"), "Basic dXNlcjpwYXNz");
}

// A user and password with no auth type send no Authorization header at all.
TEST_F(IOHandlerHttpTest, NoCredentialsAreSentWithoutAnAuthType) {
  fConnection.User = "user";
  fConnection.Password = "pass";
  auto channel = NewChannel();
  ASSERT_TRUE(channel->Write("x"));
  EXPECT_FALSE(fServer.LastRequest().HasHeader("Authorization"));
}

TEST_F(IOHandlerHttpTest, DigestAuthenticationAnswersTheChallenge) {
  // The handler sets a body only when the digest check passes, so the channel must answer the
  // challenge the first reply carries.
  fServer.Handle([](const httplib::Request& aRequest, httplib::Response& aResponse) {
    if (test::CheckDigestAuthorization(aRequest, aResponse, "user", "pass")) aResponse.set_content("in", "text/plain");
  });
  fConnection.AuthType = vrHTTPAuthType::at_Digest;
  fConnection.User = "user";
  fConnection.Password = "pass";
  auto channel = NewChannel();
  EXPECT_TRUE(channel->Write("x"));
  EXPECT_EQ(channel->Response, "in");

  // With a wrong password the challenge cannot be met and Write ends on 401.
  channel->Password = "wrong";
  EXPECT_FALSE(channel->Write("x"));
  EXPECT_EQ(channel->ResponseCode, 401);
}

// A server with a self-signed certificate fails the first Write with no status and a certificate
// message. Turning VerifyCertificate off lets the second Write through, and the server records
// exactly one request because the rejected attempt never reached it.
TEST_F(IOHandlerHttpTest, SelfSignedCertificateFailsUnlessVerificationIsOff) {
  const test::SelfSignedCertificate& certificate = test::SelfSignedCertificate::Get();
  LoopbackHttpServer https(certificate.CertificateFile, certificate.KeyFile);
  fConnection.URL = https.BaseURL() + "/device";
  auto channel = NewChannel();
  EXPECT_FALSE(channel->Write("x"));
  EXPECT_EQ(channel->ResponseCode, kIOHandler_HTTP::kNoStatus);
  EXPECT_THAT(channel->ErrorMessage(), HasSubstr("certificate"));

  channel->VerifyCertificate = false;
  EXPECT_TRUE(channel->Write("x"));
  EXPECT_EQ(https.Requests().size(), 1u);
}

TEST_F(IOHandlerHttpTest, LoggedBodiesAreMasked) {
  fServer.Handle([](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_content(R"({"Token":"tok-4711"})", "application/json");
  });
  auto channel = NewChannel();
  ASSERT_TRUE(channel->Write(R"({"Password":"pw-0815"})"));
  EXPECT_EQ(channel->Response, R"({"Token":"tok-4711"})");
  const std::string log = LogOf(std::move(channel));
  // The size 22 is the real body's byte count, while the logged text masks the values of fields
  // such as Password and Token in both the request and the reply.
  EXPECT_THAT(log, HasSubstr(R"( - Write [22]:{"Password":"***"})"));
  EXPECT_THAT(log, HasSubstr(R"(ResponseCode:200)" "\r\n" R"({"Token":"***"})"));
  EXPECT_THAT(log, Not(HasSubstr("0815")));
  EXPECT_THAT(log, Not(HasSubstr("4711")));
}

// Connected is false until a request opens a connection, and Connect itself sends nothing. Both
// writes reuse one connection, and Disconnect drops it. The log starts with the class name and the
// URL.
TEST_F(IOHandlerHttpTest, ConnectedWhileTheConnectionIsKept) {
  auto channel = NewChannel();
  EXPECT_FALSE(channel->Connected());
  EXPECT_TRUE(channel->Connect());
  EXPECT_TRUE(fServer.Requests().empty()) << "Connect sends nothing";
  ASSERT_TRUE(channel->Write("x"));
  ASSERT_TRUE(channel->Write("y"));
  EXPECT_TRUE(channel->Connected());
  EXPECT_EQ(fServer.ConnectionCount(), 1u);
  EXPECT_TRUE(channel->Disconnect());
  EXPECT_FALSE(channel->Connected());

  const std::string log = LogOf(std::move(channel));
  EXPECT_THAT(log, HasSubstr(" - kIOHandler_HTTP\r\n"));
  EXPECT_THAT(log, HasSubstr(" - URL=" + fConnection.URL + "\r\n"));
}

// ClearBuffers has no visible effect and the byte reads give empty text; ReadAll and
// InputBufferContainsData raise with their names plus " Unsupported".
TEST_F(IOHandlerHttpTest, ByteOperationsAreEmptyOrUnsupported) {
  auto channel = NewChannel();
  channel->ClearBuffers();
  EXPECT_EQ(channel->ReadUpTo("\n"), "");
  EXPECT_EQ(channel->ReadChars(5), "");
  try {
    channel->ReadAll();
    ADD_FAILURE() << "ReadAll must raise";
  } catch (const VrError& error) {
    EXPECT_STREQ(error.what(), "ReadAll Unsupported");
  }
  try {
    channel->InputBufferContainsData();
    ADD_FAILURE() << "InputBufferContainsData must raise";
  } catch (const VrError& error) {
    EXPECT_STREQ(error.what(), "InputBufferContainsData Unsupported");
  }
}

// The factory picks the HTTP channel by connection type and passes the URL through. Nothing is
// sent to port 1 here.
TEST(IOHandlerHttpFactoryTest, HttpConnectionGetsTheHttpChannel) {
  kConnection connection;
  connection.ConnectionType = vrConnectionType::HTTP;
  connection.URL = "http://127.0.0.1:1/x";
  const std::unique_ptr<kIOHandler> channel = CreateChannel(connection, "", "");
  EXPECT_EQ(channel->ClassName(), "kIOHandler_HTTP");
  EXPECT_EQ(dynamic_cast<kIOHandler_HTTP&>(*channel).URL, "http://127.0.0.1:1/x");
}

struct DecodeCase {
  int32_t Code;
  const char* Text;
};

class IOHandlerHttpDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(IOHandlerHttpDecodeTest, DecodeErrorGivesTheStatusText) {
  // DecodeError needs no connection, so the channel is built with a null one and empty names.
  kIOHandler_HTTP channel(nullptr, "", "");
  EXPECT_EQ(channel.DecodeError(GetParam().Code), GetParam().Text);
}

// Codes missing from the table, whether out of range like 0 and -1 or gaps like 299 and 509, all
// give "Unknown".
INSTANTIATE_TEST_SUITE_P(
    Codes, IOHandlerHttpDecodeTest,
    ::testing::Values(
        DecodeCase{100, "Continue"}, DecodeCase{101, "Switching Protocol"}, DecodeCase{102, "Processing (WebDAV)"},
        DecodeCase{200, "OK"}, DecodeCase{201, "Created"}, DecodeCase{202, "Accepted"},
        DecodeCase{203, "Non-Authoritative Information"}, DecodeCase{204, "No Content"},
        DecodeCase{205, "Reset Content"}, DecodeCase{206, "Partial Content"},
        DecodeCase{207, "Multi-Status (WebDAV)"}, DecodeCase{208, "Multi-Status (WebDAV)"},
        DecodeCase{226, "IM Used (HTTP Delta encoding)"}, DecodeCase{300, "Multiple Choice"},
        DecodeCase{301, "Moved Permanently"}, DecodeCase{302, "Found"}, DecodeCase{303, "See Other"},
        DecodeCase{304, "Not Modified"}, DecodeCase{305, "Use Proxy "}, DecodeCase{306, "unused"},
        DecodeCase{307, "Temporary Redirect"}, DecodeCase{308, "Permanent Redirect"},
        DecodeCase{400, "Bad Request"}, DecodeCase{401, "Unauthorized"}, DecodeCase{402, "Payment Required"},
        DecodeCase{403, "Forbidden"}, DecodeCase{404, "Not Found"}, DecodeCase{405, "Method Not Allowed"},
        DecodeCase{406, "Not Acceptable"}, DecodeCase{407, "Proxy Authentication Required"},
        DecodeCase{408, "Request Timeout"}, DecodeCase{409, "Conflict"}, DecodeCase{410, "Gone"},
        DecodeCase{411, "Length Required"}, DecodeCase{412, "Precondition Failed"},
        DecodeCase{413, "Payload Too Large"}, DecodeCase{414, "URI Too Long"},
        DecodeCase{415, "Unsupported Media Type"}, DecodeCase{416, "Requested Range Not Satisfiable"},
        DecodeCase{417, "Expectation Failed"}, DecodeCase{418, "I'm a teapot"},
        DecodeCase{421, "Misdirected Request"}, DecodeCase{422, "Unprocessable Entity (WebDAV)"},
        DecodeCase{423, "Locked (WebDAV)"}, DecodeCase{424, "Failed Dependency (WebDAV)"},
        DecodeCase{426, "Upgrade Required"}, DecodeCase{428, "Precondition Required"},
        DecodeCase{429, "Too Many Requests"}, DecodeCase{431, "Request Header Fields Too Large"},
        DecodeCase{451, "Unavailable For Legal Reasons"}, DecodeCase{500, "Internal Server Error"},
        DecodeCase{501, "Not Implemented"}, DecodeCase{502, "Bad Gateway"}, DecodeCase{503, "Service Unavailable"},
        DecodeCase{504, "Gateway Timeout"}, DecodeCase{505, "HTTP Version Not Supported"},
        DecodeCase{506, "Variant Also Negotiates"}, DecodeCase{507, "Insufficient Storage"},
        DecodeCase{508, "Loop Detected (WebDAV)"}, DecodeCase{510, "Not Extended"},
        DecodeCase{511, "Network Authentication Required"}, DecodeCase{299, "Unknown"}, DecodeCase{0, "Unknown"},
        DecodeCase{-1, "Unknown"}, DecodeCase{509, "Unknown"}),
    [](const auto& aInfo) { return test::ParamName("Code" + std::to_string(aInfo.param.Code)); });

}  // namespace
}  // namespace vrtf
