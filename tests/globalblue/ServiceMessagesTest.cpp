// The request bodies the driver builds and the reading of the service's replies, without a network.
#include <gtest/gtest.h>

#include <tuple>

#include "globalblue/EligibilityCheck.h"
#include "globalblue/JSONUtils.h"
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
  ASSERT_TRUE(ReadEligibilityReply(R"({"ResponseStatus": true, "GrossAmountEligibility": true,
      "CountryEligibility": true, "CreditCardEligibility": true, "AmountEligibilityResult": {
      "AmountBelowMinimum": 30, "MinAmount": "50.00", "AmountOverMaximum": 0.5, "MaxAmount": 10000}})", result));
  EXPECT_TRUE(result.ResponseStatus && result.GrossAmountEligibility && result.CountryEligibility &&
              result.CreditCardEligibility);
  EXPECT_EQ(result.AmountBelowMinimum, Currency::FromInt(30));
  EXPECT_EQ(result.MinAmount, Currency::FromInt(50));
  EXPECT_EQ(result.AmountOverMaximum, Currency::Parse("0.5"));
  EXPECT_EQ(result.MaxAmount, Currency::FromInt(10000));
  EXPECT_FALSE(result.Error);
}

// What the shared readers take from the parsed reply: the reply is read as it is parsed, and must
// give the same for every odd reply.
_int_ELIGIBILITY_result ReadFromParsedReply(const ordered_json& aReply) {
  _int_ELIGIBILITY_result result;
  result.ResponseStatus = kJSONUtils::GetBoolean(&aReply, "ResponseStatus");
  result.GrossAmountEligibility = kJSONUtils::GetBoolean(&aReply, "GrossAmountEligibility");
  result.CountryEligibility = kJSONUtils::GetBoolean(&aReply, "CountryEligibility");
  result.CreditCardEligibility = kJSONUtils::GetBoolean(&aReply, "CreditCardEligibility");
  if (const ordered_json* amounts = kJSONUtils::GetObject(&aReply, "AmountEligibilityResult")) {
    result.AmountBelowMinimum = kJSONUtils::GetCurrency(amounts, "AmountBelowMinimum");
    result.MinAmount = kJSONUtils::GetCurrency(amounts, "MinAmount");
    result.AmountOverMaximum = kJSONUtils::GetCurrency(amounts, "AmountOverMaximum");
    result.MaxAmount = kJSONUtils::GetCurrency(amounts, "MaxAmount");
  }
  return result;
}

TEST(GlobalBlueServiceMessages, EligibilityReplyReadsAsTheSharedReadersReadIt) {
  const auto withMembers = [](int aCount) {
    std::string text = R"({"ResponseStatus":true,"Extra":{)";
    for (int i = 0; i < aCount; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
    return text + "}}";
  };
  const std::string cases[] = {
      R"({"ResponseStatus": "yes", "CountryEligibility": 1, "AmountEligibilityResult": [1, 2]})",
      R"({"ResponseStatus": true, "ResponseStatus": false, "CountryEligibility": false, "CountryEligibility": true})",
      R"({"AmountEligibilityResult": {"MinAmount": 5}, "AmountEligibilityResult": {"MaxAmount": "7.5"}})",
      R"({"AmountEligibilityResult": {"MinAmount": 5}, "AmountEligibilityResult": null})",
      R"({"AmountEligibilityResult": {"MinAmount": {"MinAmount": 3}, "MaxAmount": [4], "AmountOverMaximum": true,
          "AmountBelowMinimum": "x1"}, "ResponseStatus": {"ResponseStatus": true}})",
      R"({"Other": {"MinAmount": 3, "ResponseStatus": true}, "List": [{"ResponseStatus": true}], "GrossAmountEligibility": true})",
      R"({"AmountEligibilityResult": {"MinAmount": 1234567890123.4567, "MaxAmount": 1.5e3, "AmountOverMaximum": -12,
          "AmountBelowMinimum": 99999999999999999999}, "CreditCardEligibility": true})",
      R"({"responsestatus": true, "AmountEligibilityResult": {"minamount": 5}})",
      R"({"ResponseStatus": true, "Nested": {"AmountEligibilityResult": {"MinAmount": 5}}})",
      "{}",
      withMembers(1000),  // the member limit
  };
  for (const std::string& text : cases) {
    const std::optional<ordered_json> parsed = ParseJsonReply(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    const _int_ELIGIBILITY_result expected = ReadFromParsedReply(*parsed);
    _int_ELIGIBILITY_result result;
    ASSERT_TRUE(ReadEligibilityReply(text, result)) << text;
    EXPECT_EQ(std::tie(result.ResponseStatus, result.GrossAmountEligibility, result.CountryEligibility,
                       result.CreditCardEligibility),
              std::tie(expected.ResponseStatus, expected.GrossAmountEligibility, expected.CountryEligibility,
                       expected.CreditCardEligibility))
        << text;
    EXPECT_EQ(std::tie(result.AmountBelowMinimum, result.MinAmount, result.AmountOverMaximum, result.MaxAmount),
              std::tie(expected.AmountBelowMinimum, expected.MinAmount, expected.AmountOverMaximum, expected.MaxAmount))
        << text;
  }

  // Not JSON, as ParseJsonReply has it: nothing is read and the result stays as it was.
  for (const std::string& text : {std::string(R"({"ResponseStatus": true)"), std::string(R"({"ResponseStatus": true} x)"),
                                  std::string(R"({"ResponseStatus": tru})"), std::string(""), withMembers(1001)}) {
    EXPECT_FALSE(ParseJsonReply(text).has_value());
    _int_ELIGIBILITY_result result;
    EXPECT_FALSE(ReadEligibilityReply(text, result)) << text;
    EXPECT_FALSE(result.ResponseStatus) << text;
  }

  // JSON of another kind than an object is the invalid-type error, with the kind named.
  const std::pair<const char*, const char*> kinds[] = {
      {"[]", "array"}, {"\"s\"", "string"}, {"1.5", "number"}, {"7", "number"}, {"true", "boolean"}, {"null", "null"}};
  for (const auto& [text, kind] : kinds) {
    _int_ELIGIBILITY_result result;
    try {
      ReadEligibilityReply(text, result);
      ADD_FAILURE() << text;
    } catch (const VrError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid class typecast: the service replied with a JSON ") + kind +
                                           " where a JSON object was expected");
    }
  }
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
