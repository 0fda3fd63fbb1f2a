/*
 * Checks what the sandbox records and how it behaves as a process. The fixture tests drive the
 * sandbox through SandboxProcess and through libcurl handles, whose reuse controls which requests
 * share a connection, then read back the recorded service requests and connection counts. The
 * lifecycle tests start their own sandboxes. They check that a shutdown request or SIGTERM ends
 * the process with status 0 well within kPromptStop, even with idle kept-alive connections. They
 * also check that bad options make the constructor throw, and that HTTPS works with a generated
 * certificate.
 */
#include <curl/curl.h>

#include "sandbox/SandboxFixture.h"
#include "support/TempFolder.h"

namespace vrtf::test {
namespace {

class SandboxRecordingTest : public SandboxSuite<DefaultOptions> {};

TEST_F(SandboxRecordingTest, RecordsServiceRequestsExactlyAndNotControlRequests) {
  const std::string token = Sandbox().RequestToken();
  // Two non-ASCII bytes in SenderId check that the recorded body keeps its bytes unchanged.
  const std::string body = "{\"TouristCountryCode\":156,\"GrossAmount\":12.5,\"SenderId\":\"MXR-\xCE\xB1\"}";
  Sandbox().Post(kEligibilityPath, body, {"GB-SessionToken: " + token, "Accept: application/json"});
  Sandbox().SetScenario({{"kind", "drop-connection"}});
  // Under drop-connection the countries request gets no proper reply, and that reply is not
  // checked.
  Sandbox().Post(kCountriesPath, "", {"GB-SessionToken: " + token});

  const auto requests = Sandbox().Requests();
  // There are three entries: the token request, the eligibility request and the dropped one.
  // SetScenario and Requests use control paths, which are not recorded.
  ASSERT_EQ(requests.size(), 3u) << requests.dump();
  EXPECT_EQ(requests[0]["path"], kTokenPath);
  // This is the body RequestToken sends.
  EXPECT_EQ(requests[0]["body"], R"({"Username":"sandbox","Password":"sandbox","TokenLifetime":3600})");
  EXPECT_EQ(requests[1]["method"], "POST");
  EXPECT_EQ(requests[1]["path"], kEligibilityPath);
  EXPECT_EQ(requests[1]["body"], body) << "UTF-8 text is kept byte for byte";
  EXPECT_EQ(requests[1]["headers"]["GB-SessionToken"], token);
  EXPECT_EQ(requests[1]["headers"]["Accept"], "application/json");
  EXPECT_FALSE(requests[1]["headers"].contains("REMOTE_ADDR")) << "only what the client sent";
  EXPECT_EQ(requests[2]["path"], kCountriesPath) << "a dropped request is recorded too";
}

TEST_F(SandboxRecordingTest, CountsConnectionsSoReuseShows) {
  // Three requests on one reused connection, then one on a connection of its own.
  CURL* curl = curl_easy_init();
  const std::string url = Sandbox().BaseUrl() + kTokenPath;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"Username":"sandbox","Password":"sandbox"})");
  // The unary + turns the captureless lambda into a plain function pointer, which curl_easy_setopt
  // needs through its variable arguments. Returning size * count takes every byte; a shorter count
  // would make curl fail the transfer with a write error.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  // One handle for all three posts lets curl reuse its connection.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  // RequestToken is a different client, so the fourth request has a connection of its own.
  Sandbox().RequestToken();

  const auto requests = Sandbox().Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["connection"], requests[2]["connection"]);
  EXPECT_NE(requests[2]["connection"], requests[3]["connection"]);
  // Only the two connections that carried service requests count here.
  EXPECT_EQ(Sandbox().ServiceConnections(), 2);
  // The helper's own control connections count among the accepted ones.
  EXPECT_GE(Sandbox().AcceptedConnections(), 2);

  Sandbox().Reset();
  // Reset clears both the connection count and the request list.
  EXPECT_EQ(Sandbox().ServiceConnections(), 0);
  EXPECT_EQ(Sandbox().Requests().size(), 0u);
}

// A stop is prompt when it takes well under the clients' keep-alive time (30 s), which an idle
// connection used to hold it for; SandboxProcess waits longer than that bound before it kills, so a
// slow stop and a failed one give different messages.
constexpr auto kPromptStop = std::chrono::seconds(10);

// Fails on a non-zero exit status, where -1 means the process was killed, and on a stop that took
// kPromptStop or longer; aHow names the way of stopping in the messages.
void ExpectCleanPromptStop(int aStatus, const SandboxProcess& aSandbox, const char* aHow) {
  EXPECT_EQ(aStatus, 0) << aHow << ": the sandbox did not end cleanly (-1: killed after "
                        << aSandbox.LastStopTook().count() << " ms)";
  EXPECT_LT(aSandbox.LastStopTook(), kPromptStop) << aHow << ": a slow stop";
}

TEST(SandboxLifecycle, StopsOnControlRequestAndRefusesBadOptions) {
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  SandboxProcess sandbox;
  EXPECT_TRUE(sandbox.BaseUrl().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(JsonOf(sandbox.Post("/__sandbox/shutdown", ""))["stopping"], true);
  ExpectCleanPromptStop(sandbox.WaitForExit(), sandbox, "shutdown request");
  // A signal right after start: the server's stop used to be lost when its listener had not run yet.
  for (int round = 0; round < 5; ++round) {
    // Each round stops a sandbox as soon as it is constructed.
    SandboxProcess signalled;
    ExpectCleanPromptStop(signalled.Stop(), signalled, "SIGTERM");
  }

  // Each option list is invalid: an unknown option, a non-numeric amount, an unknown scenario,
  // --https alone, a missing value, or a config path that does not exist. Each one must make the
  // constructor throw.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--no-such-option"}, {"--min-amount", "lots"}, {"--scenario", "explode"}, {"--https"},
           {"--token-lifetime"}, {"--config", "/nonexistent/sandbox.json"}}) {
    EXPECT_THROW(SandboxProcess{bad}, std::runtime_error) << bad.front();
  }
}

TEST(SandboxLifecycle, IdleKeptAliveConnectionsDoNotHoldTheStop) {
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  for (const char* how : {"SIGTERM", "shutdown request"}) {
    // Each way of stopping gets a fresh sandbox, since each round ends the process.
    SandboxProcess sandbox;
    // Two clients that keep their connections open after a request, as the library's cache does.
    CURL* clients[2];
    for (CURL*& curl : clients) {
      curl = curl_easy_init();
      const std::string url = sandbox.BaseUrl() + kTokenPath;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"Username":"sandbox","Password":"sandbox"})");
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
      ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    }
    // A count of two shows that each handle opened its own connection. Both stay open through the
    // stop, since cleanup comes after it.
    ASSERT_EQ(sandbox.ServiceConnections(), 2);
    if (std::string(how) == "SIGTERM") {
      ExpectCleanPromptStop(sandbox.Stop(), sandbox, how);
    } else {
      EXPECT_EQ(JsonOf(sandbox.Post("/__sandbox/shutdown", ""))["stopping"], true);
      ExpectCleanPromptStop(sandbox.WaitForExit(), sandbox, how);
    }
    for (CURL* curl : clients) curl_easy_cleanup(curl);
  }
}

TEST(SandboxLifecycle, ServesHttpsWithTheGivenCertificate) {
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  const TempFolder scratch("vrtf-sandbox-tls");
  const std::string& folder = scratch.Path();
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
                              folder + "/key.pem -out " + folder + "/cert.pem >/dev/null 2>&1";
  // The test needs the openssl command; a non-zero status stops the test here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  SandboxProcess sandbox({"--https", "--cert", folder + "/cert.pem", "--key", folder + "/key.pem"});
  EXPECT_TRUE(sandbox.BaseUrl().starts_with("https://127.0.0.1:"));
  EXPECT_FALSE(sandbox.RequestToken().empty());
  // A connection dropped under TLS must not take the sandbox down with it.
  for (const char* kind : {"drop-connection", "large-reply"}) {
    // Both scenarios run under TLS with their replies ignored; the sandbox must still hand out a
    // token afterwards.
    sandbox.SetScenario({{"kind", kind}});
    sandbox.Post(kTokenPath, R"({"Username":"sandbox","Password":"sandbox"})");
  }
  EXPECT_FALSE(sandbox.RequestToken().empty());

  // Passing the key file as the certificate must make start-up fail.
  EXPECT_THROW(SandboxProcess({"--https", "--cert", folder + "/key.pem", "--key", folder + "/key.pem"}),
               std::runtime_error);
}

}  // namespace
}  // namespace vrtf::test
