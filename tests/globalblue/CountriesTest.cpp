/*
 * Tests reading the service's country list reply into kTaxFree_GLOBALBLUE_CountryList and the
 * lookups that search it. The fixture's reply includes entries with members missing, one with
 * CountryCode 0, and a second CHN entry. These show how absent members read, when the lookups fall
 * back to the built-in table, and that a search stops at the first match.
 */
#include "globalblue/Countries.h"

#include <gtest/gtest.h>

#include "globalblue/JsonText.h"

namespace vrtf {
namespace {

using nlohmann::ordered_json;

class GlobalBlueCountries : public ::testing::Test {
 protected:
  // The list has one entry with no CountryCode and one with CountryCode 0. A second CHN entry (C2,
  // 999) follows the first, so any lookup that found it would show a later match winning.
  kTaxFree_GLOBALBLUE_CountryList countries = ReadCountriesReply(ordered_json::parse(R"([
    {"AlpCode3": "GRC", "AlpCode2": "GR", "Name": "Greece", "ICAOCode": "GRC", "CountryCode": 300, "PhonePrefix": 30, "PassportCode": 9},
    {"AlpCode3": "CHN", "AlpCode2": "CN", "Name": "China", "CountryCode": 156},
    {"AlpCode3": "DEU", "AlpCode2": "DE", "Name": "Germany without code"},
    {"AlpCode3": "FRA", "AlpCode2": "FR", "CountryCode": 0},
    {"AlpCode3": "CHN", "AlpCode2": "C2", "CountryCode": 999}
  ])"));
};

TEST_F(GlobalBlueCountries, ReadsEveryMemberInTheReplysOrder) {
  ASSERT_EQ(countries.size(), 5u);
  const kTaxFree_GLOBALBLUE_Country& greece = *countries[0];
  EXPECT_EQ(greece.AlpCode3, "GRC");
  EXPECT_EQ(greece.AlpCode2, "GR");
  EXPECT_EQ(greece.Name, "Greece");
  EXPECT_EQ(greece.ICAOCode, "GRC");
  EXPECT_EQ(greece.CountryCode, 300);
  EXPECT_EQ(greece.PhonePrefix, 30);
  EXPECT_EQ(greece.PassportCode, 9);
  EXPECT_EQ(countries[1]->ICAOCode, "");
  // Members absent from the reply read as "" for text and 0 for numbers.
  EXPECT_EQ(countries[2]->CountryCode, 0);
}

TEST_F(GlobalBlueCountries, ServiceCodeFromTheListThenTheBuiltInTable) {
  struct Case { const char* code; int32_t number; };
  // Two or three letters in either case are accepted, and a nonzero code in the list is used
  // first. A listed code of 0 or a missing entry falls back to the built-in table; codes of one or
  // four letters give 0.
  for (const Case& c : {Case{"gr", 300}, Case{"GRC", 300}, Case{"cn", 156},
                        Case{"DE", 276},   // listed with no code: the built-in table answers
                        Case{"FRA", 250},  // listed with code 0: likewise
                        Case{"US", 840},   // not listed
                        Case{"XYZ", 0}, Case{"G", 0}, Case{"GREC", 0}}) {
    EXPECT_EQ(ServiceCountryCodeFromISO(countries, c.code), c.number) << c.code;
  }
  // An empty list leaves the built-in table alone to answer.
  EXPECT_EQ(ServiceCountryCodeFromISO({}, "DE"), 276);
}

TEST_F(GlobalBlueCountries, ConversionsTakeTheFirstMatchingEntry) {
  // "chn" finds the first CHN entry, so the answer is CN rather than C2.
  EXPECT_EQ(ISO2CountryFromISO3(countries, "chn"), "CN");
  EXPECT_EQ(ISO2CountryFromISO3(countries, "XKO"), "");
  EXPECT_EQ(ISO3CountryFromNumeric(countries, 300), "GRC");
  // Entries without the member read as 0, so 0 finds the first of them.
  EXPECT_EQ(ISO3CountryFromNumeric(countries, 0), "DEU");
  EXPECT_EQ(ISO3CountryFromNumeric(countries, 1), "");
  EXPECT_EQ(ISO3CountryFromNumeric({}, 0), "");
}

TEST(GlobalBlueCountriesReply, WrongKindIsAnInvalidTypeError) {
  // An object, an array holding a non-object, and a bare string are each rejected with VrError; an
  // empty array reads as an empty list.
  for (const char* reply : {R"({"Countries": []})", R"([{"AlpCode2": "GR"}, 5])", R"("text")"}) {
    EXPECT_THROW(ReadCountriesReply(ordered_json::parse(reply)), VrError) << reply;
  }
  EXPECT_TRUE(ReadCountriesReply(ordered_json::array()).empty());
}

}  // namespace
}  // namespace vrtf
