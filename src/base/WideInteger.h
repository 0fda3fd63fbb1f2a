#pragma once
// Exact products of two 64-bit integers and their quotients, through a 128-bit intermediate that
// needs no compiler 128-bit type (32-bit MinGW has none). Money arithmetic and the issue model's
// amounts divide through DivideHalfEven here, so both round the same way.
#include <cstdint>

namespace vrtf {

// A signed 128-bit integer as sign and magnitude.
struct WideInteger {
  bool Negative = false;
  uint64_t High = 0;
  uint64_t Low = 0;
};

// |aValue|, INT64_MIN included.
uint64_t Magnitude(int64_t aValue);
WideInteger Widen(int64_t aValue);
// aA * aB, exactly.
WideInteger MultiplyWide(int64_t aA, int64_t aB);
// The value as an int64_t; false when it does not fit.
bool NarrowToInt64(const WideInteger& aValue, int64_t& aOut);
// aNumerator / aDenominator rounded to the nearest integer, halves to even. False when
// aDenominator is 0 or the quotient does not fit an int64_t.
bool DivideHalfEven(const WideInteger& aNumerator, int64_t aDenominator, int64_t& aQuotient);

namespace wide {
// The two steps that take 128 bits, without a 128-bit type. Where the compiler has one, it does
// these steps instead; the tests check the two against each other.
void MultiplyPortable(uint64_t aA, uint64_t aB, uint64_t& aHigh, uint64_t& aLow);
// (aHigh * 2^64 + aLow) / aDivisor, for aHigh < aDivisor (so the quotient fits 64 bits).
void DividePortable(uint64_t aHigh, uint64_t aLow, uint64_t aDivisor, uint64_t& aQuotient, uint64_t& aRemainder);
}  // namespace wide

}  // namespace vrtf
