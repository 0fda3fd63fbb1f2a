// What the Global Blue driver makes of a broken, slow, unreachable or untrusted service: each case
// ends in the designed Error, ErrorText and channel error code, without a crash or a hang.
#include <gtest/gtest.h>

#include <cstdlib>

#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueSession.h"

namespace vrtf::test {
namespace {

using nlohmann::ordered_json;
using GlobalBlueBadInput = GbSandboxSuite<GbDefaultSandbox>;

constexpr const char* kNotAnObject =
    "Invalid class typecast: the service replied with a JSON array where a JSON object was expected";

struct BadReplyCase {
  const char* name;
  ordered_json scenario;
  int16_t code;
  const char* error;     // the error text
  int channelErrorCode;  // 0: the channel shows no error
  const char* logLine;   // a line the device log must show
};

const BadReplyCase kBadReplies[] = {
    {"NotJson", {{"kind", "malformed-json"}}, -1, "", 0, "kTaxFree_GLOBALBLUE.MakeRequest:The reply is not valid JSON"},
    {"ArrayForAnObject", {{"kind", "wrong-kind"}}, -1, kNotAnObject, 0, "Read ["},
    {"TenMegabytes", {{"kind", "large-reply"}, {"bytes", 10 * 1024 * 1024}}, 0, "", 0, "Read [10485760]"},
    {"TooLarge", {{"kind", "large-reply"}, {"bytes", 17 * 1024 * 1024}}, -1, "", 0, "PostXml method error:200 - The reply exceeds the maximum size"},
    // Every request: libcurl rightly retries a request once when a reused connection was dropped.
    {"DroppedConnection", {{"kind", "drop-connection"}, {"count", 0}}, -1, "", 0, "HTTP Error:52 - "},
    {"SlowerThanTheReadTimeout", {{"kind", "delay"}, {"delayMs", 3000}}, -1, "", 0, "HTTP Error:28 - "},
};

class GlobalBlueBadReply : public GlobalBlueBadInput, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(GlobalBlueBadReply, EndsTheEligibilityCallAsDesigned) {
  const BadReplyCase& c = GetParam();
  GbDevice device(Url());
  ASSERT_GT(device.Handle(), 0) << device.Open().output;
  gServiceTimeouts().ReadSeconds = 1;
  Sandbox().SetScenario(c.scenario);
  CallResult result = device.Eligibility("CN", "120");
  EXPECT_EQ(result.code, c.code) << result.output;
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(device.Channel().ErrorFound(), c.channelErrorCode != 0);
  EXPECT_EQ(device.Channel().ErrorCode(), c.channelErrorCode);
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), c.logLine)) << c.logLine;
  // The device is still usable once the service behaves again.
  Sandbox().Reset();
  EXPECT_EQ(device.Eligibility("CN", "120").code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobalBlueBadReply, ::testing::ValuesIn(kBadReplies),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(GlobalBlueBadInput, UnreachableServiceDoesNotFailOpenButEachCall) {
  struct Case { const char* url; const char* logLine; };
  for (const Case& c : {Case{"http://127.0.0.1:1", "HTTP Error:7 - "},
                        Case{"http://no-such-host.invalid", "HTTP Error:6 - "}}) {
    SCOPED_TRACE(c.url);
    ClearGlobalBlueState();
    gServiceTimeouts().ConnectSeconds = 2;
    GbDevice device(c.url);
    EXPECT_EQ(device.Open().code, 0) << device.Open().error;
    EXPECT_TRUE(gSessionToken.empty());
    EXPECT_TRUE(gCountries.empty());
    CallResult result = device.Eligibility("CN", "120");
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(device.Channel().ErrorFound());
    EXPECT_TRUE(WaitForFileContaining(device.LogFile(), c.logLine));
  }
}

TEST_F(GlobalBlueBadInput, ReplyOfTheWrongKindDuringOpenFailsTheOpen) {
  struct Case { const char* path; const char* error; };
  for (const Case& c : {Case{"RequestSessionToken", kNotAnObject},
                        Case{"GetCountries",
                             "Invalid class typecast: the service replied with a JSON object where a JSON array was expected"}}) {
    SCOPED_TRACE(c.path);
    ClearGlobalBlueState();
    Sandbox().SetScenario({{"kind", "wrong-kind"}, {"path", c.path}});
    const size_t devicesBefore = Registry().DeviceCount();
    CallResult open = Call(TaxFreeOperation::Open, GbOpenRequest(Url()));
    EXPECT_EQ(open.code, -1);
    EXPECT_EQ(open.error, c.error);
    EXPECT_EQ(Registry().DeviceCount(), devicesBefore);
    EXPECT_EQ(gServiceChannel, nullptr);  // the failed device left nothing behind
  }
}

TEST_F(GlobalBlueBadInput, RefusedTokenDoesNotFailOpen) {
  Sandbox().SetScenario(
      {{"kind", "bad-request"}, {"message", "Account locked"}, {"path", "RequestSessionToken"}, {"count", 0}});
  GbDevice device(Url());
  EXPECT_EQ(device.Open().code, 0) << device.Open().error;
  EXPECT_TRUE(gSessionToken.empty());
  EXPECT_TRUE(gCountries.empty());
  // Token, countries (403 without a token), one renewal attempt, and no further attempt.
  EXPECT_EQ(Paths(), (std::vector<std::string>{kGbTokenPath, kGbCountriesPath, kGbTokenPath}));
}

struct BlockedUser {
  static std::vector<std::string> Get() { return {"--user-status", "3"}; }
};
using GlobalBlueBlockedUser = GbSandboxSuite<BlockedUser>;

TEST_F(GlobalBlueBlockedUser, ATokenReplyWithoutTokenEmptiesTheHeldOne) {
  gSessionToken = "stale";
  GbDevice device(Url());
  EXPECT_EQ(device.Open().code, 0) << device.Open().error;
  EXPECT_EQ(gSessionToken, "");
  // The country request is refused for want of a token; one renewal attempt, then the call ends.
  EXPECT_EQ(Paths(), (std::vector<std::string>{kGbTokenPath, kGbCountriesPath, kGbTokenPath}));
}

// A sandbox serving HTTPS with a self-signed certificate made for this suite.
struct SelfSignedHttps {
  static std::vector<std::string> Get() {
    const std::string folder = MakeTempFolder("gb-tls");
    const std::string cert = folder + "/cert.pem", key = folder + "/key.pem";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {"--no-such-option-openssl-failed"};
    return {"--https", "--cert", cert, "--key", key};
  }
};

using GlobalBlueTls = GbSandboxSuite<SelfSignedHttps>;

TEST_F(GlobalBlueTls, UntrustedCertificateFailsEveryCallAndTheLogSaysWhy) {
  ASSERT_EQ(Url().rfind("https://", 0), 0u);
  GbDevice device(Url());
  EXPECT_EQ(device.Open().code, 0);
  EXPECT_TRUE(gSessionToken.empty());
  CallResult result = device.Eligibility("CN", "120");
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), "HTTP Error:60 - "));
  EXPECT_TRUE(Sandbox().Requests().empty());
}

TEST_F(GlobalBlueTls, VerifyCertificateFalseTrustsItForThatDevice) {
  GbDevice device(Url(), "<VerifyCertificate>false</VerifyCertificate>");
  EXPECT_FALSE(gSessionToken.empty());
  EXPECT_FALSE(gCountries.empty());
  CallResult result = device.Eligibility("CN", "120");
  EXPECT_EQ(result.code, 0) << result.error;
  // Five calls over TLS reuse the one connection.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(device.Eligibility("CN", "120").code, 0);
  EXPECT_EQ(Sandbox().ServiceConnections(), 1);
}

}  // namespace
}  // namespace vrtf::test
