/*
 * Checks the built-in country tables, which turn an ISO two- or three-letter code in either case
 * into three-digit numeric text, and a three-letter or numeric code back into two letters, giving
 * "" for anything unknown.
 */
#include "framework/CountryLookups.h"

#include <gtest/gtest.h>

namespace vrtf {
namespace {

TEST(CountryLookups, NumericCountryFromISO) {
  struct Case { const char* code; const char* number; };
  // "EL" is not an ISO code and gives ""; "XK" and "xkx" are both recognised as 983; a four-letter
  // code gives "".
  for (const Case& c : {Case{"grc", "300"}, Case{"GR", "300"}, Case{"AT", "040"}, Case{"XK", "983"}, Case{"xkx", "983"},
                        Case{"EL", ""}, Case{"", ""}, Case{"DEUX", ""}}) {
    EXPECT_EQ(NumericCountryFromISO(c.code), c.number) << c.code;
  }
}

TEST(CountryLookups, ISO2CountryFromISO3OrNumeric) {
  struct Case { const char* value; const char* code2; };
  // "36" and "036" both give AU, so leading zeros are optional; "XKO" is not recognised although
  // 983 maps to XK.
  for (const Case& c : {Case{"276", "DE"}, Case{"DEU", "DE"}, Case{"deu", "DE"}, Case{"36", "AU"}, Case{"036", "AU"},
                        Case{"983", "XK"}, Case{"XKO", ""}, Case{"-1", ""}, Case{"abc", ""}, Case{"", ""}}) {
    EXPECT_EQ(ISO2CountryFromISO3OrNumeric(c.value), c.code2) << c.value;
  }
}

}  // namespace
}  // namespace vrtf
