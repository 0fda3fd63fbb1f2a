/*
 * Tests that a scenario queued on the sandbox breaks the next matching reply in the way its kind
 * names, and that replies return to normal afterwards. Before each test, SetUp fetches a session
 * token unless the suite is skipped, and Eligibility() posts one fixed request with that token, so
 * every reply can be compared with a baseline. The tests cover each kind, path filters, counts and
 * queue order, a count of 0 that lasts until Reset, a client time-out during a delay, the refusal
 * of malformed scenarios, and scenarios given on the command line.
 */
#include <curl/curl.h>

#include "sandbox/SandboxFixture.h"

namespace vrtf::test {
namespace {

// The fixture keeps one token per test, and Eligibility() always sends the same body, so its
// normal reply is byte-for-byte repeatable.
class SandboxScenarioTest : public SandboxSuite<DefaultOptions> {
 protected:
  static constexpr const char* kChineseTourist = R"({"TouristCountryCode":156,"GrossAmount":120.0})";
  std::string token_;
  void SetUp() override {
    SandboxSuite::SetUp();
    // When the suite is skipped, no request is made, so token_ stays empty.
    if (!IsSkipped()) token_ = Sandbox().RequestToken();
  }
  SandboxReply Eligibility() const {
    return Sandbox().Post(kEligibilityPath, kChineseTourist, {"GB-SessionToken: " + token_});
  }
};

TEST_F(SandboxScenarioTest, EachKindBreaksTheNextReplyItsOwnWay) {
  // This baseline is taken before any scenario is set; the malformed-json, wrong-kind, large-reply
  // and delay cases compare against it.
  const std::string normal = Eligibility().Body;
  struct Case {
    const char* scenario;
    long status;
    int curlCode;
    std::function<void(const std::string& body)> checkBody;
  };
  // Builds a body checker for an error case: ordered_json keeps the key order and dump() adds no
  // spaces, so isError("Shop is closed") expects exactly {"ErrorMessage":"Shop is closed"}.
  const auto isError = [](const char* message) {
    return [message](const std::string& body) {
      EXPECT_EQ(body, nlohmann::ordered_json({{"ErrorMessage", message}}).dump());
    };
  };
  // Each case gives the expected HTTP status, curl result and body check. drop-connection expects
  // status 0 with CURLE_GOT_NOTHING, meaning no HTTP reply came back at all.
  const Case cases[] = {
      {R"({"kind":"forbidden"})", 403, CURLE_OK, isError("The session token is missing, unknown or expired")},
      {R"({"kind":"bad-request","message":"Shop is closed"})", 400, CURLE_OK, isError("Shop is closed")},
      {R"({"kind":"server-error"})", 500, CURLE_OK,
       [](const std::string& body) { EXPECT_TRUE(body.starts_with("<!DOCTYPE html>")) << body; }},
      {R"({"kind":"malformed-json"})", 200, CURLE_OK,
       [&](const std::string& body) {
         // With allow_exceptions set to false, parse returns a discarded value instead of
         // throwing. The body must be invalid JSON and also a prefix of the normal reply, so the
         // reply was cut short.
         EXPECT_TRUE(nlohmann::ordered_json::parse(body, nullptr, false).is_discarded()) << body;
         EXPECT_TRUE(normal.starts_with(body));
       }},
      {R"({"kind":"wrong-kind"})", 200, CURLE_OK,
       [&](const std::string& body) { EXPECT_EQ(body, "[" + normal + "]"); }},
      {R"({"kind":"large-reply"})", 200, CURLE_OK,
       [&](const std::string& body) {
         // 10u * 1024 * 1024 is 10485760 bytes. The body must still parse to a value that dumps
         // exactly as the normal reply, so the extra bytes must not change the parsed content.
         EXPECT_EQ(body.size(), 10u * 1024 * 1024);
         EXPECT_EQ(nlohmann::ordered_json::parse(body).dump(), normal);
       }},
      {R"({"kind":"delay","delayMs":50})", 200, CURLE_OK, [&](const std::string& body) { EXPECT_EQ(body, normal); }},
      {R"({"kind":"drop-connection"})", 0, CURLE_GOT_NOTHING,
       [](const std::string& body) { EXPECT_EQ(body, ""); }},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels every failure inside this iteration with the scenario text.
    SCOPED_TRACE(c.scenario);
    Sandbox().SetScenario(nlohmann::ordered_json::parse(c.scenario));
    const SandboxReply reply = Eligibility();
    EXPECT_EQ(reply.Status, c.status);
    EXPECT_EQ(reply.CurlCode, c.curlCode);
    c.checkBody(reply.Body);
    // This second request shows that a scenario with no count is used up by the first request.
    EXPECT_EQ(Eligibility().Body, normal) << "a scenario applies to one request by default";
  }
}

// wrong-kind wraps an object reply in an array (see the table above); for the countries reply, the
// test expects an object holding an Items member with 250 entries.
TEST_F(SandboxScenarioTest, WrongKindTurnsTheCountryArrayIntoAnObject) {
  Sandbox().SetScenario({{"kind", "wrong-kind"}});
  const auto reply = JsonOf(Sandbox().Post(kCountriesPath, "", {"GB-SessionToken: " + token_}));
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply["Items"].size(), 250u);
}

TEST_F(SandboxScenarioTest, CountPathFilterAndQueueOrderDecideWhichRequestsBreak) {
  // The first scenario is limited by count and path, and the second has neither, so the second one
  // catches whatever the first one lets through.
  Sandbox().SetScenario({{"kind", "bad-request"}, {"message", "first"}, {"count", 2}, {"path", "Eligibility"}});
  Sandbox().SetScenario({{"kind", "bad-request"}, {"message", "second"}});
  // The countries request does not match the first scenario's path, so it takes the second.
  EXPECT_EQ(JsonOf(Sandbox().Post(kCountriesPath, "", {"GB-SessionToken: " + token_}))["ErrorMessage"], "second");
  // Two Eligibility requests use up the first scenario's count of 2, so the third reply is a
  // normal 200.
  EXPECT_EQ(JsonOf(Eligibility())["ErrorMessage"], "first");
  EXPECT_EQ(JsonOf(Eligibility())["ErrorMessage"], "first");
  EXPECT_EQ(Eligibility().Status, 200);

  Sandbox().SetScenario({{"kind", "server-error"}, {"count", 0}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Eligibility().Status, 500) << "count 0 lasts until reset";
  Sandbox().Reset();
  // After Reset, this request gets 403 rather than the server-error reply, so the count-0 scenario
  // is gone.
  EXPECT_EQ(Sandbox().Post(kCountriesPath, "").Status, 403) << "reset also forgets the tokens";
}

// The scenario delays the reply by 3000 ms, and the client gives up after 300 ms, so curl must
// report a time-out. A raw handle is used so the time-out can be set directly.
TEST_F(SandboxScenarioTest, DelayOutlastsAClientTimeout) {
  Sandbox().SetScenario({{"kind", "delay"}, {"delayMs", 3000}});
  CURL* curl = curl_easy_init();
  const std::string url = Sandbox().BaseUrl() + kEligibilityPath;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kChineseTourist);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300L);
  // CURLOPT_NOSIGNAL keeps libcurl from using signals for its time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The unary + turns the capture-free lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. The callback discards the body by reporting every byte as consumed.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OPERATION_TIMEDOUT);
  curl_easy_cleanup(curl);
}

TEST_F(SandboxScenarioTest, RefusesUnknownOrMistypedScenarios) {
  // Cases: an unknown kind, a negative delay, an array, a non-text message, invalid JSON and an
  // out-of-range byte count. Each must get 400 with a non-empty ErrorMessage.
  for (const char* scenario : {R"({"kind":"explode"})", R"({"kind":"delay","delayMs":-5})", R"(["delay"])",
                               R"({"kind":"bad-request","message":7})", "not json",
                               R"({"kind":"large-reply","bytes":99999999999})"}) {
    const SandboxReply reply = Sandbox().Post("/__sandbox/scenario", scenario);
    EXPECT_EQ(reply.Status, 400) << scenario;
    EXPECT_FALSE(JsonOf(reply)["ErrorMessage"].get<std::string>().empty());
  }
  // The pending queue is empty afterwards, so no refused scenario was queued.
  EXPECT_EQ(JsonOf(Sandbox().Get("/__sandbox/scenario"))["pending"].size(), 0u);
}

// Starts its own sandbox process with two --scenario options written as
// kind:message,count=N,path=P. The first two token requests get the 400, the third gets the
// forbidden reply, and the fourth is normal.
TEST(SandboxScenarioOption, CommandLineQueuesScenariosAtStart) {
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  SandboxProcess sandbox({"--scenario", "bad-request:No account,count=2,path=Session", "--scenario", "forbidden"});
  const std::string body = R"({"Username":"sandbox","Password":"sandbox"})";
  for (int i = 0; i < 2; ++i) {
    const SandboxReply reply = sandbox.Post(kTokenPath, body);
    EXPECT_EQ(reply.Status, 400);
    EXPECT_EQ(reply.Body, R"({"ErrorMessage":"No account"})");
  }
  EXPECT_EQ(sandbox.Post(kTokenPath, body).Status, 403);
  EXPECT_EQ(sandbox.Post(kTokenPath, body).Status, 200);
}

}  // namespace
}  // namespace vrtf::test
