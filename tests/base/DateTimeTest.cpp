/*
 * Checks that dates encode as day counts from the epoch named in the first test, negative before
 * it, and that impossible dates such as a 29th of February in a non-leap year throw. It also
 * checks that the XML and short formats print zero-padded fields and that a date-time decodes back
 * into its parts.
 */
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "base/VrError.h"

namespace vrtf {
namespace {

TEST(DateTimeTest, DayCountsStartAt30December1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // The epoch is day 0 and the next day is day 1, so the new year's first day is day 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2026, 3, 10), 46091);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
  EXPECT_THROW(EncodeDate(2025, 2, 29), VrError);
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
}

TEST(DateTimeTest, FormatsAreFixedAndRoundTrip) {
  TDateTime value = EncodeDateTime({2024, 3, 5, 14, 7, 9, 123});
  EXPECT_EQ(FormatXmlDate(value), "2024-03-05");
  EXPECT_EQ(FormatXmlDateTime(value), "2024-03-05T14:07:09");
  EXPECT_EQ(FormatXmlDateTime(value, true), "2024-03-05T14:07:09.123");
  EXPECT_EQ(FormatXmlDateTime(0), "1899-12-30T00:00:00");
  EXPECT_EQ(FormatXmlDate(0), "1899-12-30");
  EXPECT_EQ(FormatShortDate(EncodeDate(2026, 3, 10)), "10/03/2026");
  DateTimeParts parts = DecodeDateTime(EncodeDateTime({1999, 12, 31, 23, 59, 59, 999}));
  EXPECT_EQ(parts.year, 1999);
  EXPECT_EQ(parts.day, 31);
  EXPECT_EQ(parts.hour, 23);
  EXPECT_EQ(parts.millisecond, 999);
}

}  // namespace
}  // namespace vrtf
