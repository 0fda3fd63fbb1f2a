/*
 * Tests the sandbox's token endpoint and how the service endpoints check tokens, against a sandbox
 * started with a fixed account and a token lifetime of 600 seconds. The tests cover the granted
 * lifetime, the token's length, that each token is new, the exact refusal messages, 403 on service
 * calls without a valid token, expiry, and the user-status option. AskToken posts a JSON request,
 * built by the test, to the token path.
 */
#include <chrono>
#include <thread>

#include "sandbox/SandboxFixture.h"

namespace vrtf::test {
namespace {

struct TokenOptions {
  // These options are given to the shared sandbox process: its account and its configured maximum
  // token lifetime.
  static std::vector<std::string> Get() { return {"--user", "shop-user", "--password", "s3cret", "--token-lifetime", "600"}; }
};

class SandboxTokenTest : public SandboxSuite<TokenOptions> {
 protected:
  static SandboxReply AskToken(const nlohmann::ordered_json& request) {
    return Sandbox().Post(kTokenPath, request.dump());
  }
};

TEST_F(SandboxTokenTest, IssuesTokenWithTheShorterOfAskedAndConfiguredLifetime) {
  struct Case { int asked; int granted; };
  // 3600 asked gives 600 (the configured limit), 60 stays 60, and 0 gives the configured 600.
  for (const Case c : {Case{3600, 600}, Case{60, 60}, Case{0, 600}}) {
    const SandboxReply reply = AskToken({{"Username", "shop-user"}, {"Password", "s3cret"}, {"TokenLifetime", c.asked}});
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    const auto json = JsonOf(reply);
    // The test expects every issued token to be 32 characters long.
    EXPECT_EQ(json["Token"].get<std::string>().size(), 32u);
    EXPECT_EQ(json["UserStatusCode"], 0);
    EXPECT_EQ(json["TokenLifetime"], c.granted) << "asked " << c.asked;
  }
  // Two requests with the same account must still get different tokens.
  const auto first = JsonOf(AskToken({{"Username", "shop-user"}, {"Password", "s3cret"}}))["Token"];
  const auto second = JsonOf(AskToken({{"Username", "shop-user"}, {"Password", "s3cret"}}))["Token"];
  EXPECT_NE(first, second);
}

TEST_F(SandboxTokenTest, RefusesWrongAccountsAndMalformedRequests) {
  struct Case { const char* body; long status; const char* message; };
  // Each body must get an exact status and message. A wrong password and an unknown user get the
  // same 401 text, while missing or mistyped fields and bodies that are not an object or not JSON
  // get 400.
  const Case cases[] = {
      {R"({"Username":"shop-user","Password":"wrong","TokenLifetime":3600})", 401, "Invalid user name or password"},
      {R"({"Username":"other","Password":"s3cret"})", 401, "Invalid user name or password"},
      {R"({"Username":"shop-user"})", 400, "Password is required and must be a text"},
      {R"({"Username":"shop-user","Password":"s3cret","TokenLifetime":"long"})", 400, "TokenLifetime must be an integer"},
      {R"(["shop-user","s3cret"])", 400, "The request body must be a JSON object"},
      {R"({"Username":)", 400, "The request body is not valid JSON"},
  };
  for (const Case& c : cases) {
    const SandboxReply reply = Sandbox().Post(kTokenPath, c.body);
    EXPECT_EQ(reply.Status, c.status) << c.body;
    EXPECT_EQ(reply.Body, nlohmann::ordered_json({{"ErrorMessage", c.message}}).dump()) << c.body;
  }
}

TEST_F(SandboxTokenTest, ServiceEndpointsRefuseMissingUnknownAndForgottenTokens) {
  const std::string token = Sandbox().RequestToken("shop-user", "s3cret");
  const std::string eligibility = R"({"TouristCountryCode":156,"GrossAmount":120.0})";
  for (const char* path : {kCountriesPath, kEligibilityPath}) {
    // The countries request is sent with an empty body, and eligibility is sent with a JSON body.
    const std::string body = path == kCountriesPath ? "" : eligibility;
    // Three checks per path: no token header, a well-formed but never-issued token, then the real
    // token.
    EXPECT_EQ(Sandbox().Post(path, body).Status, 403) << path;
    EXPECT_EQ(Sandbox().Post(path, body, {"GB-SessionToken: 0123456789abcdef0123456789abcdef"}).Status, 403);
    EXPECT_EQ(Sandbox().Post(path, body, {"GB-SessionToken: " + token}).Status, 200) << path;
  }
  const SandboxReply refused = Sandbox().Post(kCountriesPath, "");
  EXPECT_EQ(JsonOf(refused)["ErrorMessage"], "The session token is missing, unknown or expired");

  // Reset forgets issued tokens, so the same token is refused afterwards.
  Sandbox().Reset();
  EXPECT_EQ(Sandbox().Post(kCountriesPath, "", {"GB-SessionToken: " + token}).Status, 403);
}

TEST_F(SandboxTokenTest, TokenExpiresAfterItsLifetime) {
  // A lifetime of 1 second; the 1100 ms sleep leaves 100 ms of margin beyond it.
  const auto reply = AskToken({{"Username", "shop-user"}, {"Password", "s3cret"}, {"TokenLifetime", 1}});
  const std::string token = JsonOf(reply)["Token"];
  ASSERT_EQ(Sandbox().Post(kCountriesPath, "", {"GB-SessionToken: " + token}).Status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Sandbox().Post(kCountriesPath, "", {"GB-SessionToken: " + token}).Status, 403);
}

// Starts its own sandbox with --user-status 3. The token request still succeeds with 200, but the
// Token is empty and UserStatusCode carries the status.
TEST(SandboxTokenBlockedUser, AnswersTheUserStatusWithoutToken) {
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  SandboxProcess sandbox({"--user-status", "3"});
  const SandboxReply reply = sandbox.Post(kTokenPath, R"({"Username":"sandbox","Password":"sandbox"})");
  ASSERT_EQ(reply.Status, 200);
  EXPECT_EQ(JsonOf(reply)["Token"], "");
  EXPECT_EQ(JsonOf(reply)["UserStatusCode"], 3);
}

}  // namespace
}  // namespace vrtf::test
