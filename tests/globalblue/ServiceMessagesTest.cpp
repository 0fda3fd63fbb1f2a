// The request bodies the driver builds and the reading of the service's replies, without a network.
#include <gtest/gtest.h>

#include "globalblue/EligibilityCheck.h"
#include "globalblue/JsonText.h"
#include "globalblue/ServiceRequests.h"

namespace vrtf {
namespace {

using nlohmann::ordered_json;

kEligibility Query(const char* aCountry, const char* aAmount, const char* aCard) {
  kEligibility query;
  query.SetCountryISOAlphaCode(aCountry);
  query.SetGrossAmount(Currency::Parse(aAmount));
  query.SetCreditCard(aCard);
  return query;
}

TEST(GlobalBlueServiceMessages, EligibilityRequestBody) {
  struct Case { kEligibility query; int32_t country; const char* body; };
  const Case cases[] = {
      {Query("CN", "120", ""), 156,
       R"({"TouristCountryCode":156,"GrossAmount":120.0,"SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})"},
      {Query("DE", "99.99", "4111 1111"), 276,
       R"({"TouristCountryCode":276,"GrossAmount":99.99,"CreditCard":"4111 1111","SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})"},
      {Query("JP", "1234567890123.4567", ""), 392,
       R"({"TouristCountryCode":392,"GrossAmount":1234567890123.4567,"SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildEligibilityRequest(c.query, c.country, "MXR-Version 2.04 - 10/03/2026", "D1", "S1"), c.body);
}

TEST(GlobalBlueServiceMessages, EligibilityReplyFillsTheResult) {
  _int_ELIGIBILITY_result result;
  ReadEligibilityReply(ordered_json::parse(R"({"ResponseStatus": true, "GrossAmountEligibility": true,
      "CountryEligibility": true, "CreditCardEligibility": true, "AmountEligibilityResult": {
      "AmountBelowMinimum": 30, "MinAmount": "50.00", "AmountOverMaximum": 0.5, "MaxAmount": 10000}})"),
                       result);
  EXPECT_TRUE(result.ResponseStatus && result.GrossAmountEligibility && result.CountryEligibility &&
              result.CreditCardEligibility);
  EXPECT_EQ(result.AmountBelowMinimum, Currency::FromInt(30));
  EXPECT_EQ(result.MinAmount, Currency::FromInt(50));
  EXPECT_EQ(result.AmountOverMaximum, Currency::Parse("0.5"));
  EXPECT_EQ(result.MaxAmount, Currency::FromInt(10000));
  EXPECT_FALSE(result.Error);
}

TEST(GlobalBlueServiceMessages, EligibilityReplyWithMissingOrMistypedMembersIsNoError) {
  _int_ELIGIBILITY_result result;
  ReadEligibilityReply(ordered_json::parse(R"({"ResponseStatus": "yes", "CountryEligibility": 1,
      "AmountEligibilityResult": [1, 2]})"), result);
  EXPECT_FALSE(result.ResponseStatus || result.CountryEligibility || result.GrossAmountEligibility);
  EXPECT_EQ(result.MinAmount, Currency());
  EXPECT_FALSE(result.Error);
  EXPECT_THROW(ReadEligibilityReply(ordered_json::array(), result), VrError);
}

TEST(GlobalBlueServiceMessages, SessionToken) {
  EXPECT_EQ(JsonText(BuildSessionTokenRequest("shop\"user", "pa/ss")),
            R"({"Username":"shop\"user","Password":"pa/ss","TokenLifetime":3600})");
  SessionTokenReply reply = ReadSessionTokenReply(ordered_json::parse(R"({"Token": "abc", "UserStatusCode": 2})"));
  EXPECT_EQ(reply.Token, "abc");
  EXPECT_EQ(reply.UserStatusCode, 2);
  reply = ReadSessionTokenReply(ordered_json::parse(R"({"Token": 5})"));
  EXPECT_EQ(reply.Token, "");
  EXPECT_EQ(reply.UserStatusCode, 0);
  EXPECT_THROW(ReadSessionTokenReply(ordered_json::parse("[]")), VrError);
}

TEST(GlobalBlueServiceMessages, ServiceErrorMessageOfARefusal) {
  EXPECT_EQ(ReadServiceErrorMessage(R"({"ErrorMessage": "Shop unknown"})"), "Shop unknown");
  EXPECT_EQ(ReadServiceErrorMessage(R"({"Message": "x"})"), "");
  EXPECT_EQ(ReadServiceErrorMessage(R"(["ErrorMessage"])"), "");
  EXPECT_EQ(ReadServiceErrorMessage("<html><body>500 Internal Server Error</body></html>"), "");
}

}  // namespace
}  // namespace vrtf
