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

// Builds a query for the eligibility request; an empty aCard means no card number.
kEligibility Query(const char* aCountry, const char* aAmount, const char* aCard) {
  kEligibility query;
  query.SetCountryISOAlphaCode(aCountry);
  query.SetGrossAmount(Currency::Parse(aAmount));
  query.SetCreditCard(aCard);
  return query;
}

// The country goes in as the numeric code passed beside the query, not as its letter code. The
// amount is money with at least one decimal, and CreditCard appears only when a card was given.
// Members keep this fixed order, with DeskID before ShopID.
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
  // The sender id, desk and shop are passed through unchanged into SenderId and Shop.
  for (const Case& c : cases)
    EXPECT_EQ(BuildEligibilityRequest(c.query, c.country, "MXR-Version 2.04 - 10/03/2026", "D1", "S1"), c.body);
}

TEST(GlobalBlueServiceMessages, EligibilityReplyFillsTheResult) {
  _int_ELIGIBILITY_result result;
  // MinAmount arrives as a string and the other amounts as numbers, and both kinds are read as
  // currency.
  ASSERT_TRUE(ReadEligibilityReply(R"({"ResponseStatus": true, "GrossAmountEligibility": true,
      "CountryEligibility": true, "CreditCardEligibility": true, "AmountEligibilityResult": {
      "AmountBelowMinimum": 30, "MinAmount": "50.00", "AmountOverMaximum": 0.5, "MaxAmount": 10000}})", result));
  EXPECT_TRUE(result.ResponseStatus && result.GrossAmountEligibility && result.CountryEligibility &&
              result.CreditCardEligibility);
  EXPECT_EQ(result.AmountBelowMinimum, Currency::FromInt(30));
  // The string "50.00" reads as the whole currency 50.
  EXPECT_EQ(result.MinAmount, Currency::FromInt(50));
  EXPECT_EQ(result.AmountOverMaximum, Currency::Parse("0.5"));
  EXPECT_EQ(result.MaxAmount, Currency::FromInt(10000));
  // Error stays false when the reply is read.
  EXPECT_FALSE(result.Error);
}

// What the shared readers take from the parsed reply: the reply is read as it is parsed, and must
// give the same for every odd reply.
_int_ELIGIBILITY_result ReadFromParsedReply(const ordered_json& aReply) {
  // The expected result is taken from the parsed reply with the shared kJSONUtils getters, member
  // by member.
  _int_ELIGIBILITY_result result;
  result.ResponseStatus = kJSONUtils::GetBoolean(&aReply, "ResponseStatus");
  result.GrossAmountEligibility = kJSONUtils::GetBoolean(&aReply, "GrossAmountEligibility");
  result.CountryEligibility = kJSONUtils::GetBoolean(&aReply, "CountryEligibility");
  result.CreditCardEligibility = kJSONUtils::GetBoolean(&aReply, "CreditCardEligibility");
  // When GetObject gives null, the four amounts keep their default values.
  if (const ordered_json* amounts = kJSONUtils::GetObject(&aReply, "AmountEligibilityResult")) {
    result.AmountBelowMinimum = kJSONUtils::GetCurrency(amounts, "AmountBelowMinimum");
    result.MinAmount = kJSONUtils::GetCurrency(amounts, "MinAmount");
    result.AmountOverMaximum = kJSONUtils::GetCurrency(amounts, "AmountOverMaximum");
    result.MaxAmount = kJSONUtils::GetCurrency(amounts, "MaxAmount");
  }
  return result;
}

using ReplyReading = bool (*)(std::string_view, _int_ELIGIBILITY_result&);

// Both readings of the eligibility reply: the one the driver uses (a fast parse where it can) and
// the reference parse alone.
const std::pair<const char*, ReplyReading> kReplyReadings[] = {
    {"driver", ReadEligibilityReply}, {"reference", ReadEligibilityReplyWithReference}};

// Both readings must accept every case and agree with the shared getters on the parsed text. The
// cases cover wrong types, duplicate names, names that differ only in case, and members found only
// in nested objects. They also cover long, exponent and signed-zero numbers, escapes, a byte-order
// mark, the member limit and very deep nesting.
TEST(GlobalBlueServiceMessages, EligibilityReplyReadsAsTheSharedReadersReadIt) {
  // Builds a reply whose Extra object has aCount members; 1000 is accepted here and 1001 is
  // refused below.
  const auto withMembers = [](int aCount) {
    std::string text = R"({"ResponseStatus":true,"Extra":{)";
    for (int i = 0; i < aCount; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
    return text + "}}";
  };
  // 100000 arrays nested in one another, opened and then closed.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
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
      R"({"AmountEligibilityResult": {"MinAmount": -0, "MaxAmount": -0.0, "AmountOverMaximum": 2E-2,
          "AmountBelowMinimum": 1e-400}, "Big": 0.00001e309})",
      R"({"AmountEligibilityResult": {"MinAmount": )" + std::string(300, '7') + "}}",
      R"({"responsestatus": true, "AmountEligibilityResult": {"minamount": 5}})",
      R"({"ResponseStatus": true, "Nested": {"AmountEligibilityResult": {"MinAmount": 5}}})",
      // Escapes in names and values, other scripts, a byte-order mark.
      R"({"Respons\u0065Status": true, "AmountEligibilityResult": {"MinAmount": "1\u0032", "Max\tAmount": 9}})",
      R"({"ResponseStatus": true, "Note": "\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t", "Ürün": "Μαρία"})",
      "\xEF\xBB\xBF{\"ResponseStatus\": true}",
      " \t\r\n{\"CountryEligibility\" : true } \n",
      // The reference ends the text at a NUL.
      std::string("{\"ResponseStatus\": true}\0{", 26),
      "{}",
      withMembers(1000),  // the member limit
      // Many containers, none deep; deep nesting, also after strings full of brackets and quotes: no
      // reading may recurse per level.
      [] {
        // A hundred small containers side by side, whose MinAmount members are not read because
        // they sit inside the list.
        std::string text = R"({"ResponseStatus": true, "L": [)";
        for (int i = 0; i < 100; ++i) text += R"({"MinAmount": [1]},)";
        return text + R"(0], "AmountEligibilityResult": {"MaxAmount": 12.5}})";
      }(),
      R"({"ResponseStatus": true, "a": )" + deep + "}",
      R"({"a": ")" + std::string(100000, ']') + R"(", "ResponseStatus": true, "b": )" + deep + "}",
      R"({"a": "\\\")" + std::string(100000, '}') + R"(\\", "ResponseStatus": true, "b": )" + deep + "}",
  };
  // Every case must parse, since the expected result is read from the parsed value.
  for (const std::string& text : cases) {
    const std::optional<ordered_json> parsed = ParseJsonReply(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    const _int_ELIGIBILITY_result expected = ReadFromParsedReply(*parsed);
    for (const auto& [name, read] : kReplyReadings) {
      _int_ELIGIBILITY_result result;
      // Each reading must report success on text that parses.
      ASSERT_TRUE(read(text, result)) << name << ": " << text;
      // The four flags and the four amounts are compared as groups, and a mismatch names the
      // reading and the text.
      EXPECT_EQ(std::tie(result.ResponseStatus, result.GrossAmountEligibility, result.CountryEligibility,
                         result.CreditCardEligibility),
                std::tie(expected.ResponseStatus, expected.GrossAmountEligibility, expected.CountryEligibility,
                         expected.CreditCardEligibility))
          << name << ": " << text;
      EXPECT_EQ(std::tie(result.AmountBelowMinimum, result.MinAmount, result.AmountOverMaximum, result.MaxAmount),
                std::tie(expected.AmountBelowMinimum, expected.MinAmount, expected.AmountOverMaximum, expected.MaxAmount))
          << name << ": " << text;
    }
  }

  // Not JSON, as ParseJsonReply has it: nothing is read and the result stays as it was. Among them
  // the texts where a fast parser and the reference part ways.
  using namespace std::string_literals;
  // These cover truncated or trailing text, bad literals, too many members, and a NUL inside a
  // string or after a value. Also included are lone or unpaired surrogate escapes, ill-formed
  // UTF-8 and a raw control character. Numbers beyond the double range are refused: a 300-digit
  // number parses but a 400-digit one does not. The rest are leading zeros, bare dots, NaN, a
  // trailing comma, a comment, single quotes, a bad escape and a surplus closing bracket.
  const std::string notJson[] = {
      R"({"ResponseStatus": true)", R"({"ResponseStatus": true} x)", R"({"ResponseStatus": tru})", "",
      withMembers(1001),
      "{\"ResponseStatus\": \"a\0b\"}"s, "{\"ResponseStatus\": true\0}"s,
      R"({"ResponseStatus": true, "a": "\udc00"})", R"({"ResponseStatus": true, "a": "\ud800"})",
      R"({"ResponseStatus": true, "a": "\ud800\u0041"})",
      "{\"ResponseStatus\": true, \"a\": \"\xC0\xAF\"}", "{\"ResponseStatus\": true, \"a\": \"\xED\xA0\x80\"}",
      "{\"ResponseStatus\": true, \"a\": \"\xF4\x90\x80\x80\"}", "{\"ResponseStatus\": true, \"a\": \"\x01\"}",
      R"({"ResponseStatus": true, "a": 1e999})", R"({"ResponseStatus": true, "a": -1E+400})",
      R"({"ResponseStatus": true, "a": 1.8e308})",
      R"({"ResponseStatus": true, "a": )" + std::string(400, '9') + "}",
      R"({"ResponseStatus": true, "a": 01})", R"({"ResponseStatus": true, "a": 1.})", R"({"ResponseStatus": true, "a": .5})",
      R"({"ResponseStatus": true, "a": NaN})", R"({"ResponseStatus": true,})", R"(/*c*/{"ResponseStatus": true})",
      R"({'ResponseStatus': true})", R"({"ResponseStatus": true, "a": "\x"})", deep + "]",
  };
  for (const std::string& text : notJson) {
    EXPECT_FALSE(ParseJsonReply(text).has_value()) << text;
    for (const auto& [name, read] : kReplyReadings) {
      _int_ELIGIBILITY_result result;
      EXPECT_FALSE(read(text, result)) << name << ": " << text;
      // A refused text leaves ResponseStatus at its default of false.
      EXPECT_FALSE(result.ResponseStatus) << name << ": " << text;
    }
  }

  // JSON of another kind than an object is the invalid-type error, with the kind named.
  const std::pair<std::string, const char*> kinds[] = {{"[]", "array"},      {"\"s\"", "string"},  {"1.5", "number"},
                                                       {"7", "number"},       {"-0", "number"},     {"true", "boolean"},
                                                       {"null", "null"},      {deep, "array"}};
  // A reply that is valid JSON but not an object throws VrError instead of returning. Both -0 and
  // 7 count as numbers, and the deep text counts as an array.
  for (const auto& [text, kind] : kinds) {
    for (const auto& [name, read] : kReplyReadings) {
      _int_ELIGIBILITY_result result;
      try {
        read(text, result);
        // Reaching this line means the reading returned without throwing.
        ADD_FAILURE() << name << ": " << text.substr(0, 20);
      } catch (const VrError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Invalid class typecast: the service replied with a JSON ") +
                                             kind + " where a JSON object was expected");
      }
    }
  }
}

TEST(GlobalBlueServiceMessages, SessionToken) {
  // In the token request the quote is escaped and the slash is not, and TokenLifetime is 3600.
  EXPECT_EQ(JsonText(BuildSessionTokenRequest("shop\"user", "pa/ss")),
            R"({"Username":"shop\"user","Password":"pa/ss","TokenLifetime":3600})");
  SessionTokenReply reply = ReadSessionTokenReply(ordered_json::parse(R"({"Token": "abc", "UserStatusCode": 2})"));
  EXPECT_EQ(reply.Token, "abc");
  EXPECT_EQ(reply.UserStatusCode, 2);
  // A Token that is not a string reads as empty, and a missing UserStatusCode reads as 0.
  reply = ReadSessionTokenReply(ordered_json::parse(R"({"Token": 5})"));
  EXPECT_EQ(reply.Token, "");
  EXPECT_EQ(reply.UserStatusCode, 0);
  // A reply that is not an object throws VrError.
  EXPECT_THROW(ReadSessionTokenReply(ordered_json::parse("[]")), VrError);
}

TEST(GlobalBlueServiceMessages, ServiceErrorMessageOfARefusal) {
  // Only an ErrorMessage member of an object is taken. Another member, an array holding the name,
  // or an HTML page each give an empty message.
  EXPECT_EQ(ReadServiceErrorMessage(R"({"ErrorMessage": "Shop unknown"})"), "Shop unknown");
  EXPECT_EQ(ReadServiceErrorMessage(R"({"Message": "x"})"), "");
  EXPECT_EQ(ReadServiceErrorMessage(R"(["ErrorMessage"])"), "");
  EXPECT_EQ(ReadServiceErrorMessage("<html><body>500 Internal Server Error</body></html>"), "");
}

}  // namespace
}  // namespace vrtf
