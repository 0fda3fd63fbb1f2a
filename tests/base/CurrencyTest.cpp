/*
 * Checks Currency, a fixed-point value held as an integer count of ten-thousandths. It covers
 * parsing decimal text, printing the shortest form, and rejecting malformed or out-of-range text
 * with a VrError that quotes the text. Products and quotients round half to even and throw on
 * overflow, while RoundToCents rounds half away from zero.
 */
#include <gtest/gtest.h>

#include "base/Currency.h"
#include "base/VrError.h"

namespace vrtf {
namespace {

TEST(CurrencyTest, ParsesDecimalTextAndPrintsShortestForm) {
  struct Case { const char* text; int64_t raw; const char* printed; };
  // Raw is the value times 10000, so "1234.5" gives 12345000. Digits past the fourth place round
  // half to even: "0.00005" drops to 0 while "0.00015" goes up to 2. Both long near-limit texts
  // land exactly on INT64_MIN and INT64_MAX.
  const Case cases[] = {
      {"1234.5", 12345000, "1234.5"}, {"50", 500000, "50"},        {"-0.25", -2500, "-0.25"},
      {"1234.5678", 12345678, "1234.5678"}, {" 12.50 ", 125000, "12.5"}, {"+3", 30000, "3"},
      {".5", 5000, "0.5"},          {"5.", 50000, "5"},           {"1e2", 1000000, "100"},
      {"0.00005", 0, "0"},          {"0.00015", 2, "0.0002"},     {"-0", 0, "0"},
      // Every digit counts, however many there are.
      {"12345678901234567890123456789012e-20", 1234567890123457, "123456789012.3457"},
      {"0.000050000000000000000000000000000001", 1, "0.0001"},
      {"1234500000000000000000000000000000e-30", 12345000, "1234.5"},
      {"-922337203685477.58085", INT64_MIN, "-922337203685477.5808"},
      {"922337203685477.580650001", INT64_MAX, "922337203685477.5807"},
      {"5e-9999", 0, "0"},
  };
  for (const Case& c : cases) {
    Currency value = Currency::Parse(c.text);
    EXPECT_EQ(value.Raw(), c.raw) << c.text;
    EXPECT_EQ(value.ToString(), c.printed) << c.text;
  }
}

TEST(CurrencyTest, RejectsTextThatIsNoDecimalNumber) {
  // "922337203685477.58075" is half a unit above INT64_MAX, and rounding half to even carries it
  // one past the range, so it is refused just like "1e9999".
  for (const char* text : {"", "1,234.50", "12,5", "abc", "1.2.3", "--1", "1e", "99999999999999999999",
                           "922337203685477.58075", "1e9999"}) {
    try {
      Currency::Parse(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const VrError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid floating point value");
    }
  }
}

TEST(CurrencyTest, ProductsAndQuotientsRoundHalfToEven) {
  // 0.0001 * 0.5 = 0.00005 -> 0 (even); 0.0003 * 0.5 = 0.00015 -> 0.0002
  EXPECT_EQ((Currency::FromRaw(1) * Currency::Parse("0.5")).Raw(), 0);
  EXPECT_EQ((Currency::FromRaw(3) * Currency::Parse("0.5")).Raw(), 2);
  // 10 / 3 is 3.33333..., so the fifth place is dropped; 2 / 3 is 0.66666..., so it rounds up to
  // 0.6667.
  EXPECT_EQ((Currency::Parse("10") / Currency::Parse("3")).ToString(), "3.3333");
  EXPECT_EQ((Currency::Parse("2") / Currency::Parse("3")).ToString(), "0.6667");
  EXPECT_EQ((Currency::Parse("120") * Currency::Parse("0.22")).ToString(), "26.4");
  EXPECT_THROW(Currency::Parse("1") / Currency(), VrError);
  EXPECT_THROW(Currency::FromRaw(INT64_MAX) + Currency::FromRaw(1), VrError);
  EXPECT_THROW(Currency::FromRaw(INT64_MIN) - Currency::FromRaw(1), VrError);
  EXPECT_THROW(-Currency::FromRaw(INT64_MIN), VrError);
  EXPECT_THROW(Currency::FromRaw(INT64_MAX) * Currency::FromInt(2), VrError);
  EXPECT_THROW(Currency::FromRaw(INT64_MAX) / Currency::Parse("0.5"), VrError);
  // FromInt takes whole units, and 922337203685478 times 10000 exceeds INT64_MAX.
  EXPECT_THROW(Currency::FromInt(922337203685478), VrError);
  // Products whose exact value passes 64 bits before the scale comes off.
  EXPECT_EQ((Currency::FromInt(3037000) * Currency::FromInt(3037000)).ToString(), "9223369000000");
  EXPECT_EQ((Currency::FromRaw(INT64_MIN) * Currency::FromInt(1)).Raw(), INT64_MIN);
  EXPECT_EQ((Currency::FromRaw(INT64_MIN) / Currency::FromInt(-2)).Raw(), -(INT64_MIN / 2));
}

TEST(CurrencyTest, RoundToCentsRoundsHalfAwayFromZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.005", "1.01"}, {"1.004", "1"}, {"-1.005", "-1.01"}, {"-1.0049", "-1"}, {"2.675", "2.68"}, {"0.125", "0.13"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(RoundToCents(Currency::Parse(in)).ToString(), out) << in;
}

}  // namespace
}  // namespace vrtf
