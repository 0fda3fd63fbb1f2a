/*
 * Implements Currency's arithmetic, parsing and text output on the raw count of ten-thousandths.
 * Sums and differences use checked 64-bit adds. Products and quotients go through a wide
 * intermediate and are divided with halves rounded to even before narrowing back to 64 bits.
 * TryParse reads decimal text digit by digit, so a parsed amount never passes through a double.
 */
#include "base/Currency.h"

#include <cmath>

#include "base/VrError.h"
#include "base/WideInteger.h"

namespace vrtf {
namespace {

int64_t Checked(const WideInteger& aValue) {
  int64_t narrow = 0;
  if (!NarrowToInt64(aValue, narrow)) throw VrError("Arithmetic overflow");
  return narrow;
}

int64_t CheckedQuotient(const WideInteger& aNumerator, int64_t aDenominator) {
  int64_t quotient = 0;
  if (!DivideHalfEven(aNumerator, aDenominator, quotient)) throw VrError("Arithmetic overflow");
  return quotient;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Currency Currency::FromInt(int64_t units) { return FromRaw(Checked(MultiplyWide(units, kScale))); }

Currency Currency::FromDouble(double value) {
  // Both bounds are 2 to the power 63; a scaled value equal to the upper one would not fit int64,
  // hence >= there and < below.
  double scaled = std::nearbyint(value * kScale);  // default rounding mode: halves to even
  if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18)
    throw VrError("Arithmetic overflow");
  return FromRaw(static_cast<int64_t>(scaled));
}

bool Currency::TryParse(std::string_view text, Currency& out) {
  size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (n > i && IsBlank(text[n - 1])) --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The digits are read where they stand: the integer digits, then the fraction's after the point.
  const size_t integerStart = i;
  while (i < n && IsDigit(text[i])) ++i;
  const size_t integerDigits = i - integerStart;
  size_t fractionStart = i, fractionDigits = 0;
  if (i < n && text[i] == '.') {
    fractionStart = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    fractionDigits = i - fractionStart;
  }
  const size_t digits = integerDigits + fractionDigits;
  if (digits == 0) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    int expDigits = 0;
    while (i < n && IsDigit(text[i])) {
      // The exponent stops growing at 1000; any larger exponent already puts the point far beyond
      // what 64 bits hold, so the result is the same.
      if (exponent < 1000) exponent = exponent * 10 + (text[i] - '0');
      ++i; ++expDigits;
    }
    if (expDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  const auto digitAt = [&](size_t k) {
    return k < integerDigits ? text[integerStart + k] - '0' : text[fractionStart + k - integerDigits] - '0';
  };
  // The raw value is the digits up to four places after the point, rounded on the ones after
  // them, halves to even; exact however many digits the text has.
  const int64_t point = static_cast<int64_t>(integerDigits) + exponent + 4;
  // point counts the digits that go into the raw value. Example "12.34567": 2 integer digits and
  // exponent 0 give point 6 and magnitude 123456, and the dropped 7 rounds it to 123457, raw for
  // 12.3457. For "1.5e2" point is 7, and the digits 15 padded with zeros give 1500000.
  uint64_t magnitude = 0;
  for (int64_t k = 0; k < point; ++k) {
    const int digit = static_cast<size_t>(k) < digits ? digitAt(static_cast<size_t>(k)) : 0;
    // Checked before multiplying so that magnitude never wraps; too large a value makes the text
    // invalid rather than raising.
    if (magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / 10) return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(digit);
  }
  // With the point before the digits, the first dropped digit is a 0: less than a half.
  if (point >= 0 && static_cast<size_t>(point) < digits) {
    const int first = digitAt(static_cast<size_t>(point));
    bool beyondHalf = false;
    for (size_t k = static_cast<size_t>(point) + 1; k < digits && !beyondHalf; ++k) beyondHalf = digitAt(k) != 0;
    // A dropped 5 with nothing non-zero after it is a tie, which rounds up only when the last kept
    // digit is odd.
    if (first > 5 || (first == 5 && (beyondHalf || (magnitude & 1) != 0))) {
      if (++magnitude == 0) return false;
    }
  }
  int64_t raw = 0;
  if (!NarrowToInt64(WideInteger{negative, 0, magnitude}, raw)) return false;
  out = FromRaw(raw);
  return true;
}

Currency Currency::Parse(std::string_view text) {
  Currency c;
  if (!TryParse(text, c)) throw VrError(InvalidFloatMessage(std::string(text)));
  return c;
}

std::string RawAmountText(bool aNegative, uint64_t aRawMagnitude) {
  const uint64_t whole = aRawMagnitude / Currency::kScale;
  const uint64_t fraction = aRawMagnitude % Currency::kScale;
  // A zero amount never prints as "-0".
  std::string text = aNegative && aRawMagnitude != 0 ? "-" : "";
  text += std::to_string(whole);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Example: raw 50 has fraction "50", padded to "0050" and trimmed to "005", giving "0.005";
    // raw 125000 gives "12.5".
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

std::string Currency::ToString() const { return RawAmountText(raw_ < 0, Magnitude(raw_)); }

Currency Currency::operator+(Currency other) const {
  int64_t sum = 0;
  if (__builtin_add_overflow(raw_, other.raw_, &sum)) throw VrError("Arithmetic overflow");
  return FromRaw(sum);
}

Currency Currency::operator-(Currency other) const {
  int64_t difference = 0;
  if (__builtin_sub_overflow(raw_, other.raw_, &difference)) throw VrError("Arithmetic overflow");
  return FromRaw(difference);
}

// Goes through checked subtraction, so negating the most negative raw value raises.
Currency Currency::operator-() const { return Currency() - *this; }

// Each raw value carries the scale, so their product is divided by it once: 1.5 * 2 is 15000 *
// 20000 / 10000 = 30000.
Currency Currency::operator*(Currency other) const {
  return FromRaw(CheckedQuotient(MultiplyWide(raw_, other.raw_), kScale));
}

Currency Currency::operator/(Currency other) const {
  if (other.raw_ == 0) throw VrError("Division by zero");
  // Example 1 / 3: 10000 * 10000 / 30000 = 3333.33..., rounded to raw 3333.
  return FromRaw(CheckedQuotient(MultiplyWide(raw_, kScale), other.raw_));
}

Currency RoundToCents(Currency value) {
  int64_t raw = value.Raw();
  // Example: raw 12345 gives remainder 45 and the result 1.23; raw -12350 gives remainder -50 and
  // the result -1.24.
  int64_t remainder = raw % 100;  // same sign as raw
  int64_t truncated = raw - remainder;
  if (remainder >= 50) truncated += 100;
  else if (remainder <= -50) truncated -= 100;
  return Currency::FromRaw(truncated);
}

}  // namespace vrtf
