/*
 * Drives the sandbox's tourist eligibility service and checks its verdicts on residence, gross
 * amount and card prefix. It also checks the exact member order of a reply and the 400 replies to
 * malformed bodies and unregistered shops or desks. The fixture suite starts one sandbox with
 * EligibilityOptions: shop SHOP-1 with desk DESK-7 in shop country GR, a 3000 maximum and two card
 * prefixes. A separate test starts its own sandbox with another shop country to show that the
 * minimum and the residence rule follow the shop country.
 */
#include <optional>

#include "sandbox/SandboxFixture.h"

namespace vrtf::test {
namespace {

// The registered shop and desk match the Shop member that Request sends. The minimum override is
// given for IT only, and the tests expect a minimum of 50.0 for this GR shop.
struct EligibilityOptions {
  static std::vector<std::string> Get() {
    return {"--shop-id", "SHOP-1", "--desk-id", "DESK-7", "--shop-country", "GR", "--min-amount-for", "IT=70.01",
            "--max-amount", "3000", "--card-prefixes", "62,4571"};
  }
};

class SandboxEligibilityTest : public SandboxSuite<EligibilityOptions> {
 protected:
  // Builds the body by joining strings, so "100" reaches the service as a JSON integer and
  // "3000.0" keeps its decimal. A card number is put inside quotes as given. A non-200 status is
  // reported here together with the body, and the reply is parsed whatever its status.
  static nlohmann::ordered_json Request(int country, const std::string& amountText,
                                        std::optional<std::string> card = std::nullopt) {
    // The amount goes in as raw JSON number text, the way the driver writes it.
    std::string body = R"({"TouristCountryCode":)" + std::to_string(country) + R"(,"GrossAmount":)" + amountText;
    if (card) body += R"(,"CreditCard":")" + *card + "\"";
    body += R"(,"SenderId":"MXR-test","Shop":{"DeskID":"DESK-7","ShopID":"SHOP-1"}})";
    const SandboxReply reply = PostWithToken(kEligibilityPath, body);
    EXPECT_EQ(reply.Status, 200) << body << " -> " << reply.Body;
    return JsonOf(reply);
  }
};

TEST_F(SandboxEligibilityTest, AppliesResidenceAmountAndCardRules) {
  struct Case {
    const char* what;
    int country;
    const char* amount;
    std::optional<std::string> card;
    bool countryOk, amountOk, cardOk;
    const char* below;
    const char* over;
  };
  // Each row gives the three expected verdicts and the two gaps. Against the 50.0 minimum, 20.0 is
  // short by 30.0 and 49.99 is short by 0.01. 50.0 and 3000.0 both pass, so both limits are
  // inclusive, while 3000.5 is over by 0.5. The prefixes 62 and 4571 accept the first two cards,
  // the second only once its blanks are ignored; 4111... and an empty text get false.
  const Case cases[] = {
      {"Chinese traveller", 156, "120.0", std::nullopt, true, true, false, "0.0", "0.0"},
      {"German resident (EU)", 276, "120.0", std::nullopt, false, true, false, "0.0", "0.0"},
      {"Greek resident (shop country)", 300, "120.0", std::nullopt, false, true, false, "0.0", "0.0"},
      {"Norwegian resident (EEA)", 578, "120.0", std::nullopt, false, true, false, "0.0", "0.0"},
      {"Swiss resident (neither)", 756, "120.0", std::nullopt, true, true, false, "0.0", "0.0"},
      {"Kosovo", 983, "120.0", std::nullopt, true, true, false, "0.0", "0.0"},
      {"unknown code", 0, "120.0", std::nullopt, false, true, false, "0.0", "0.0"},
      {"below the minimum", 156, "20.0", std::nullopt, true, false, false, "30.0", "0.0"},
      {"shortfall in cents", 156, "49.99", std::nullopt, true, false, false, "0.01", "0.0"},
      {"exactly the minimum", 156, "50.0", std::nullopt, true, true, false, "0.0", "0.0"},
      {"integer amount", 156, "100", std::nullopt, true, true, false, "0.0", "0.0"},
      {"exactly the maximum", 156, "3000.0", std::nullopt, true, true, false, "0.0", "0.0"},
      {"over the maximum", 156, "3000.5", std::nullopt, true, false, false, "0.0", "0.5"},
      {"UnionPay card", 156, "120.0", "6212345678901234", true, true, true, "0.0", "0.0"},
      {"card with blanks", 156, "120.0", "4571 0000 1111 2222", true, true, true, "0.0", "0.0"},
      {"card without a listed prefix", 156, "120.0", "4111111111111111", true, true, false, "0.0", "0.0"},
      {"empty card", 156, "120.0", "", true, true, false, "0.0", "0.0"},
  };
  for (const Case& c : cases) {
    // Tags every failure below with the row's description, since all rows share one loop.
    SCOPED_TRACE(c.what);
    const auto reply = Request(c.country, c.amount, c.card);
    EXPECT_EQ(reply["ResponseStatus"], true);
    EXPECT_EQ(reply["CountryEligibility"], c.countryOk);
    EXPECT_EQ(reply["GrossAmountEligibility"], c.amountOk);
    EXPECT_EQ(reply["CreditCardEligibility"], c.cardOk);
    const auto& amounts = reply["AmountEligibilityResult"];
    // Dumps are compared as text, so the sandbox must send these as floating-point numbers: a JSON
    // 0 would dump as "0", not "0.0".
    EXPECT_EQ(amounts["AmountBelowMinimum"].dump(), c.below);
    EXPECT_EQ(amounts["MinAmount"].dump(), "50.0");
    EXPECT_EQ(amounts["AmountOverMaximum"].dump(), c.over);
    EXPECT_EQ(amounts["MaxAmount"].dump(), "3000.0");
  }
}

TEST_F(SandboxEligibilityTest, ReplyMembersComeInTheServiceOrder) {
  const auto reply = Request(156, "120.0");
  // Compares the whole dump, which fixes the member order of the reply and of the nested result,
  // and the decimal form of each amount.
  EXPECT_EQ(reply.dump(),
            R"({"ResponseStatus":true,"GrossAmountEligibility":true,"CountryEligibility":true,)"
            R"("CreditCardEligibility":false,"AmountEligibilityResult":{"AmountBelowMinimum":0.0,)"
            R"("MinAmount":50.0,"AmountOverMaximum":0.0,"MaxAmount":3000.0}})");
}

TEST_F(SandboxEligibilityTest, RefusesMalformedRequestsAndUnknownShops) {
  struct Case { const char* body; const char* message; };
  // Each body must fail with 400 and a reply holding only ErrorMessage. A country code or amount
  // sent as a string is refused, not converted. 1e300 is refused with the number echoed as 1e+300.
  // A Shop is required under these options, and both the shop ID and the desk ID are checked
  // against the registered pair.
  const Case cases[] = {
      {R"({"GrossAmount":120.0,"Shop":{"DeskID":"DESK-7","ShopID":"SHOP-1"}})",
       "TouristCountryCode is required and must be an integer from 0 to 999"},
      {R"({"TouristCountryCode":"156","GrossAmount":120.0,"Shop":{"DeskID":"DESK-7","ShopID":"SHOP-1"}})",
       "TouristCountryCode is required and must be an integer from 0 to 999"},
      {R"({"TouristCountryCode":156,"GrossAmount":"120.00","Shop":{"DeskID":"DESK-7","ShopID":"SHOP-1"}})",
       "GrossAmount is required and must be a number"},
      {R"({"TouristCountryCode":156,"GrossAmount":-1.0,"Shop":{"DeskID":"DESK-7","ShopID":"SHOP-1"}})",
       "GrossAmount must not be negative"},
      {R"({"TouristCountryCode":156,"GrossAmount":1e300,"Shop":{"DeskID":"DESK-7","ShopID":"SHOP-1"}})",
       "GrossAmount must be an amount, not 1e+300"},
      {R"({"TouristCountryCode":156,"GrossAmount":120.0,"CreditCard":62,"Shop":{"DeskID":"DESK-7","ShopID":"SHOP-1"}})",
       "CreditCard must be a text"},
      {R"({"TouristCountryCode":156,"GrossAmount":120.0})", "Shop is required"},
      {R"({"TouristCountryCode":156,"GrossAmount":120.0,"Shop":{"DeskID":"DESK-7","ShopID":"SHOP-2"}})",
       "Shop 'SHOP-2' is not registered"},
      {R"({"TouristCountryCode":156,"GrossAmount":120.0,"Shop":{"DeskID":"DESK-8","ShopID":"SHOP-1"}})",
       "Desk 'DESK-8' is not registered for shop 'SHOP-1'"},
      {R"([156,120.0])", "The request body must be a JSON object"},
      {"", "The request body is not valid JSON"},
  };
  for (const Case& c : cases) {
    const SandboxReply reply = PostWithToken(kEligibilityPath, c.body);
    EXPECT_EQ(reply.Status, 400) << c.body;
    // The expected reply is built with the same library, so any extra member or different spacing
    // in the sandbox's reply fails.
    EXPECT_EQ(reply.Body, nlohmann::ordered_json({{"ErrorMessage", c.message}}).dump()) << c.body;
  }
}

TEST(SandboxEligibilityShopCountry, MinimumAndResidenceFollowTheShopCountry) {
  // Runs its own sandbox outside the fixture because it needs other options, and skips the same
  // way when the executable is missing.
  if (SandboxProcess::ExecutablePath().empty()) GTEST_SKIP() << "taxfree-sandbox is not part of this build";
  // A shop outside the EU: its own residents are still not eligible.
  SandboxProcess sandbox({"--shop-country", "ch", "--min-amount-for", "CH=70.01", "--max-amount", "0"});
  // The shop country is given in lower case and the override as CH, and the expected 70.01 minimum
  // shows that they are matched. A zero maximum comes back as 0.0.
  const std::string token = sandbox.RequestToken();
  const auto ask = [&](int country, const char* amount) {
    // These bodies carry no Shop member and still expect 200 under these options.
    const std::string body = "{\"TouristCountryCode\":" + std::to_string(country) + ",\"GrossAmount\":" + amount + "}";
    const SandboxReply reply = sandbox.Post(kEligibilityPath, body, {"GB-SessionToken: " + token});
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    return JsonOf(reply);
  };
  const auto american = ask(840, "70.0");
  EXPECT_EQ(american["CountryEligibility"], true);
  EXPECT_EQ(american["GrossAmountEligibility"], false);
  EXPECT_EQ(american["AmountEligibilityResult"]["MinAmount"].dump(), "70.01");
  // 70.0 against the 70.01 minimum leaves a shortfall of 0.01.
  EXPECT_EQ(american["AmountEligibilityResult"]["AmountBelowMinimum"].dump(), "0.01");
  EXPECT_EQ(american["AmountEligibilityResult"]["MaxAmount"].dump(), "0.0");
  EXPECT_EQ(ask(756, "100.0")["CountryEligibility"], false) << "resident of the shop's country";
  EXPECT_EQ(ask(840, "999999.0")["GrossAmountEligibility"], true) << "a zero maximum means no maximum";
}

}  // namespace
}  // namespace vrtf::test
