/*
 * Checks that CompleteGreekReceipt copies the traveller's name, identity and address from a print
 * result onto the receipt, leaving the receipt's province as it was. It also turns the result's
 * country codes into two-letter codes, from the service's country list first and from a built-in
 * table otherwise.
 */
#include "globalblue/TaxFreeIssue.h"

#include <gtest/gtest.h>

#include "globalblue/GlobalBlueState.h"

namespace vrtf {
namespace {

class GreekReceiptCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two countries as the service lists them. TearDown clears this shared state so that later
    // tests start without it.
    gCountries = ReadCountriesReply(nlohmann::ordered_json::parse(R"([
      {"AlpCode3": "CHN", "AlpCode2": "CN", "CountryCode": 156},
      {"AlpCode3": "XKO", "AlpCode2": "XK", "CountryCode": 983}
    ])"));
  }
  void TearDown() override { ClearGlobalBlueState(); }
};

TEST_F(GreekReceiptCompletion, TheConfirmedTravellerReplacesTheReceiptsOne) {
  struct Case {
    const char* resultIdCountry;
    const char* resultIdCountryAfter;  // the result's own value afterwards
    const char* receiptIdCountry;
  };
  // RKS is rewritten in the result itself to the list's XKO before its two-letter code is taken.
  // An unknown code leaves the result alone and the receipt's code empty.
  for (const Case& c : {
           Case{"CHN", "CHN", "CN"},
           Case{"RKS", "XKO", "XK"},  // the travel-document code of Kosovo
           Case{"DEU", "DEU", "DE"},  // not in the service's list: the built-in table
           Case{"276", "276", "DE"},  // a numeric code, through the built-in table
           Case{"ZZZ", "ZZZ", ""},
       }) {
    _int_PRINT_result result;
    result.CustomerName = "Li";
    result.CustomerSurname = "Wei";
    result.CustomerIdNumber = "E123";
    result.CustomerIdCountry = c.resultIdCountry;
    result.CustomerAddress = "1 Road";
    result.CustomerZipCode = "100000";
    result.CustomerCity = "Beijing";
    result.CustomerCountry = "CHN";
    result.CustomerProvince = "BJ";
    kReceipt receipt;
    receipt.CustomerProvince = "kept";
    receipt.CustomerCountry = "GR";
    CompleteGreekReceipt(result, receipt);
    EXPECT_EQ(result.CustomerIdCountry, c.resultIdCountryAfter) << c.resultIdCountry;
    EXPECT_EQ(receipt.CustomerIdCountry, c.receiptIdCountry) << c.resultIdCountry;
    EXPECT_EQ(receipt.CustomerName, "Li");
    EXPECT_EQ(receipt.CustomerSurname, "Wei");
    EXPECT_EQ(receipt.CustomerIdNumber, "E123");
    EXPECT_EQ(receipt.CustomerAddress, "1 Road");
    EXPECT_EQ(receipt.CustomerZipCode, "100000");
    EXPECT_EQ(receipt.CustomerCity, "Beijing");
    // The residence country is converted as well, CHN to CN, replacing the receipt's GR.
    EXPECT_EQ(receipt.CustomerCountry, "CN");
    // The receipt's province is not overwritten by the result's.
    EXPECT_EQ(receipt.CustomerProvince, "kept");
  }
}

}  // namespace
}  // namespace vrtf
