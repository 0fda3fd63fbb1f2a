#include "base/WideInteger.h"

namespace vrtf {
namespace wide {

void MultiplyPortable(uint64_t aA, uint64_t aB, uint64_t& aHigh, uint64_t& aLow) {
  constexpr uint64_t kLow32 = 0xFFFFFFFFu;
  const uint64_t aLo = aA & kLow32, aHi = aA >> 32, bLo = aB & kLow32, bHi = aB >> 32;
  const uint64_t lowLow = aLo * bLo, lowHigh = aLo * bHi, highLow = aHi * bLo, highHigh = aHi * bHi;
  const uint64_t middle = (lowLow >> 32) + (lowHigh & kLow32) + (highLow & kLow32);  // < 3 * 2^32
  aLow = (middle << 32) | (lowLow & kLow32);
  aHigh = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
}

void DividePortable(uint64_t aHigh, uint64_t aLow, uint64_t aDivisor, uint64_t& aQuotient, uint64_t& aRemainder) {
  // Long division a bit at a time. The remainder stays below the divisor; doubled it may pass
  // 2^64, and then it is surely at least the divisor, and the wrapped subtraction is exact.
  uint64_t remainder = aHigh, quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = (remainder >> 63) != 0;
    remainder = (remainder << 1) | ((aLow >> bit) & 1);
    quotient <<= 1;
    if (carry || remainder >= aDivisor) {
      remainder -= aDivisor;
      quotient |= 1;
    }
  }
  aQuotient = quotient;
  aRemainder = remainder;
}

}  // namespace wide

namespace {

#ifdef __SIZEOF_INT128__
__extension__ using UInt128 = unsigned __int128;

void Multiply(uint64_t aA, uint64_t aB, uint64_t& aHigh, uint64_t& aLow) {
  const UInt128 product = static_cast<UInt128>(aA) * aB;
  aHigh = static_cast<uint64_t>(product >> 64);
  aLow = static_cast<uint64_t>(product);
}

void Divide(uint64_t aHigh, uint64_t aLow, uint64_t aDivisor, uint64_t& aQuotient, uint64_t& aRemainder) {
  const UInt128 dividend = (static_cast<UInt128>(aHigh) << 64) | aLow;
  aQuotient = static_cast<uint64_t>(dividend / aDivisor);
  aRemainder = static_cast<uint64_t>(dividend % aDivisor);
}
#else
void Multiply(uint64_t aA, uint64_t aB, uint64_t& aHigh, uint64_t& aLow) { wide::MultiplyPortable(aA, aB, aHigh, aLow); }

void Divide(uint64_t aHigh, uint64_t aLow, uint64_t aDivisor, uint64_t& aQuotient, uint64_t& aRemainder) {
  wide::DividePortable(aHigh, aLow, aDivisor, aQuotient, aRemainder);
}
#endif

constexpr uint64_t kInt64MaxMagnitude = static_cast<uint64_t>(INT64_MAX);

// A magnitude below 2^64 with its sign as an int64_t; false when it does not fit.
bool SignedFromMagnitude(bool aNegative, uint64_t aMagnitude, int64_t& aOut) {
  if (aMagnitude > kInt64MaxMagnitude + (aNegative ? 1 : 0)) return false;
  aOut = aNegative ? (aMagnitude == kInt64MaxMagnitude + 1 ? INT64_MIN : -static_cast<int64_t>(aMagnitude))
                   : static_cast<int64_t>(aMagnitude);
  return true;
}

}  // namespace

uint64_t Magnitude(int64_t aValue) {
  return aValue < 0 ? static_cast<uint64_t>(-(aValue + 1)) + 1 : static_cast<uint64_t>(aValue);
}

WideInteger Widen(int64_t aValue) { return WideInteger{aValue < 0, 0, Magnitude(aValue)}; }

WideInteger MultiplyWide(int64_t aA, int64_t aB) {
  WideInteger product;
  product.Negative = (aA < 0) != (aB < 0);
  Multiply(Magnitude(aA), Magnitude(aB), product.High, product.Low);
  return product;
}

bool NarrowToInt64(const WideInteger& aValue, int64_t& aOut) {
  return aValue.High == 0 && SignedFromMagnitude(aValue.Negative, aValue.Low, aOut);
}

bool DivideHalfEven(const WideInteger& aNumerator, int64_t aDenominator, int64_t& aQuotient) {
  if (aDenominator == 0) return false;
  const uint64_t divisor = Magnitude(aDenominator);
  if (aNumerator.High >= divisor) return false;  // the quotient is 2^64 or more
  uint64_t quotient = 0, remainder = 0;
  Divide(aNumerator.High, aNumerator.Low, divisor, quotient, remainder);
  // Halves to even is the same on both sides of zero, so the magnitude is rounded and then signed.
  const uint64_t toNext = divisor - remainder;  // compared instead of doubling the remainder, which could wrap
  if (remainder > toNext || (remainder == toNext && (quotient & 1) != 0)) {
    if (++quotient == 0) return false;
  }
  return SignedFromMagnitude(aNumerator.Negative != (aDenominator < 0), quotient, aQuotient);
}

}  // namespace vrtf
