#include <gtest/gtest.h>

#include <random>

#include "base/WideInteger.h"

namespace vrtf {
namespace {

TEST(WideIntegerTest, DividesHalfToEvenOnBothSidesOfZero) {
  struct Case { int64_t a, b, denominator; bool fits; int64_t quotient; };
  const Case cases[] = {
      {5, 1, 2, true, 2},     {7, 1, 2, true, 4},      {-5, 1, 2, true, -2},   {-7, 1, 2, true, -4},
      {5, 1, -2, true, -2},   {-7, 1, -2, true, 4},    {10, 1, 3, true, 3},    {-10, 1, 3, true, -3},
      {2, 1, 3, true, 1},     {-2, 1, 3, true, -1},    {0, -1, 7, true, 0},    {1, 1, 0, false, 0},
      // Products past 64 bits whose quotient fits, and the limits of int64_t.
      {INT64_MAX, INT64_MAX, INT64_MAX, true, INT64_MAX},
      {INT64_MIN, INT64_MIN, INT64_MIN, true, INT64_MIN},
      {INT64_MIN, 1, -1, false, 0},
      {INT64_MIN, 1, 1, true, INT64_MIN},
      {INT64_MAX, 10000, 10000, true, INT64_MAX},
      {INT64_MAX, 2, 1, false, 0},
      // Products past 2^63, with halves to even at the top of the range.
      {int64_t{3} << 61, 2, int64_t{1} << 62, true, 3},
      {(int64_t{1} << 62) + 1, 2, 4, true, int64_t{1} << 61},
      {(int64_t{1} << 62) + 3, 2, 4, true, (int64_t{1} << 61) + 2},
  };
  for (const Case& c : cases) {
    int64_t quotient = 0;
    EXPECT_EQ(DivideHalfEven(MultiplyWide(c.a, c.b), c.denominator, quotient), c.fits)
        << c.a << " * " << c.b << " / " << c.denominator;
    if (c.fits) {
      EXPECT_EQ(quotient, c.quotient) << c.a << " * " << c.b << " / " << c.denominator;
    }
  }
}

TEST(WideIntegerTest, NarrowsOnlyWhatFits) {
  int64_t out = 0;
  EXPECT_TRUE(NarrowToInt64(MultiplyWide(INT64_MIN, 1), out));
  EXPECT_EQ(out, INT64_MIN);
  EXPECT_FALSE(NarrowToInt64(MultiplyWide(INT64_MIN, -1), out));
  EXPECT_FALSE(NarrowToInt64(MultiplyWide(int64_t{1} << 32, int64_t{1} << 31), out));
  EXPECT_TRUE(NarrowToInt64(MultiplyWide(-(int64_t{1} << 32), int64_t{1} << 31), out));
  EXPECT_EQ(out, INT64_MIN);
  EXPECT_EQ(Magnitude(INT64_MIN), uint64_t{1} << 63);
}

// The steps a compiler without a 128-bit type (32-bit MinGW) takes, checked against exact values:
// on edges where carries cross the 32-bit halves, and on random operands.
TEST(WideIntegerTest, PortableStepsAreExact) {
  std::vector<std::pair<uint64_t, uint64_t>> operands = {
      {0, 0}, {1, UINT64_MAX}, {UINT64_MAX, UINT64_MAX}, {0xFFFFFFFFu, 0xFFFFFFFFu},
      {0x100000000u, 0xFFFFFFFFu}, {0x8000000000000000u, 2}, {0xFFFFFFFF00000001u, 0x00000001FFFFFFFFu}};
  std::mt19937_64 random(20);
  for (int i = 0; i < 2000; ++i) operands.emplace_back(random() >> (random() % 64), random() >> (random() % 64));
  for (const auto& [a, b] : operands) {
    uint64_t high = 0, low = 0;
    wide::MultiplyPortable(a, b, high, low);
#ifdef __SIZEOF_INT128__
    __extension__ using UInt128 = unsigned __int128;
    const UInt128 product = static_cast<UInt128>(a) * b;
    EXPECT_EQ(high, static_cast<uint64_t>(product >> 64)) << a << " * " << b;
    EXPECT_EQ(low, static_cast<uint64_t>(product)) << a << " * " << b;
#endif
    // Dividing the product by either factor gives the other back, remainder 0.
    for (const auto& [divisor, expected] : {std::pair{a, b}, std::pair{b, a}}) {
      if (divisor == 0 || high >= divisor) continue;
      uint64_t quotient = 0, remainder = 1;
      wide::DividePortable(high, low, divisor, quotient, remainder);
      EXPECT_EQ(quotient, expected) << a << " * " << b;
      EXPECT_EQ(remainder, 0u) << a << " * " << b;
    }
    // And with a remainder: (product + r) / b for some r < b.
    if (b > 1 && high < b) {
      const uint64_t extra = (a ^ b) % b;
      uint64_t lowPlus = low + extra, highPlus = high + (lowPlus < low ? 1 : 0);
      if (highPlus >= b) continue;
      uint64_t quotient = 0, remainder = 0;
      wide::DividePortable(highPlus, lowPlus, b, quotient, remainder);
      EXPECT_EQ(quotient, a) << a << " * " << b << " + " << extra;
      EXPECT_EQ(remainder, extra) << a << " * " << b << " + " << extra;
    }
  }
}

}  // namespace
}  // namespace vrtf
