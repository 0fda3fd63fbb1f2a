/*
 * Starts the sandbox executable with a JSON configuration file written to a temporary folder, then
 * checks through HTTP calls what the file sets and that command-line options win over it. It also
 * checks that malformed files make the SandboxProcess constructor throw. Both tests skip when the
 * executable is not part of the build.
 */
#include <fstream>

#include "sandbox/SandboxFixture.h"
#include "support/TempFolder.h"

namespace vrtf::test {
namespace {

std::string WriteConfig(const std::string& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the sandbox reads it.
  std::ofstream(path) << text;
  return path;
}

TEST(SandboxConfig, FileSetsAccountShopRulesAndScenariosAndOptionsOverrideIt) {
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  const TempFolder scratch("vrtf-sandbox-config");
  const std::string config = WriteConfig(scratch / "sandbox-config.json", R"({
    // comments are allowed
    "account": {"username": "file-user", "password": "file-pass"},
    "shop": {"shopId": "S-9", "country": "fr"},
    "tokenLifetimeSeconds": 120,
    "rules": {"defaultMinimumAmount": "100.00", "minimumAmountByShopCountry": {"fr": 175.01},
              "maximumAmount": 0, "nonEligibleResidences": ["us"], "eligibleCardPrefixes": ["9"]},
    "scenarios": [{"kind": "bad-request", "message": "from the file", "path": "Eligibility"}]
  })");
  // --max-amount 500 overrides the file's maximumAmount of 0.
  SandboxProcess sandbox({"--config", config, "--max-amount", "500"});

  const SandboxReply token = sandbox.Post(kTokenPath, R"({"Username":"file-user","Password":"file-pass"})");
  ASSERT_EQ(token.Status, 200) << token.Body;
  EXPECT_EQ(JsonOf(token)["TokenLifetime"], 120);
  const std::string header = "GB-SessionToken: " + JsonOf(token)["Token"].get<std::string>();

  const std::string body = R"({"TouristCountryCode":840,"GrossAmount":600.0,"CreditCard":"9000",)"
                           R"("Shop":{"DeskID":"any","ShopID":"S-9"}})";
  // The file's scenario answers the first eligibility call; the test expects the identical second
  // call to get a normal evaluation.
  EXPECT_EQ(sandbox.Post(kEligibilityPath, body, {header}).Body, R"({"ErrorMessage":"from the file"})");
  const auto reply = JsonOf(sandbox.Post(kEligibilityPath, body, {header}));
  EXPECT_EQ(reply["CountryEligibility"], false) << "residence list from the file";
  // Card "9000" matches the file's prefix "9".
  EXPECT_EQ(reply["CreditCardEligibility"], true);
  // The shop in the file is in "fr", so the per-country minimum replaces the default of 100.00.
  EXPECT_EQ(reply["AmountEligibilityResult"]["MinAmount"].dump(), "175.01");
  EXPECT_EQ(reply["AmountEligibilityResult"]["MaxAmount"].dump(), "500.0") << "the option wins";
  // A gross amount of 600 minus the option's maximum of 500 gives 100.0.
  EXPECT_EQ(reply["AmountEligibilityResult"]["AmountOverMaximum"].dump(), "100.0");
}

TEST(SandboxConfig, RefusesFilesWithMistypedMembers) {
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  const TempFolder scratch("vrtf-sandbox-config");
  // Each text breaks one rule: a string where a number or a list is expected, a number where a
  // name is expected, an unknown scenario kind, a top-level array, or text that is not JSON at
  // all. The same file name is rewritten on each pass.
  for (const char* text : {R"({"port": "80"})", R"({"rules": {"maximumAmount": "lots"}})",
                           R"({"rules": {"eligibleCardPrefixes": "62"}})", R"({"account": {"username": 7}})",
                           R"({"scenarios": [{"kind": "explode"}]})", R"([1, 2])", "{ not json"}) {
    const std::string config = WriteConfig(scratch / "sandbox-bad-config.json", text);
    EXPECT_THROW(SandboxProcess({"--config", config}), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace vrtf::test
