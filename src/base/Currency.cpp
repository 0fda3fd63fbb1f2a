#include "base/Currency.h"

#include <cmath>
#include <limits>

#include "base/VrError.h"

namespace vrtf {
namespace {

// 128-bit intermediates keep products and quotients exact before rounding.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

int64_t Checked(Int128 value) {
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min())
    throw VrError("Arithmetic overflow");
  return static_cast<int64_t>(value);
}

// Divides with rounding half to even.
Int128 DivideHalfEven(Int128 numerator, Int128 denominator) {
  if (denominator < 0) { numerator = -numerator; denominator = -denominator; }
  Int128 quotient = numerator / denominator;
  Int128 remainder = numerator % denominator;
  if (remainder < 0) { quotient -= 1; remainder += denominator; }  // floor division
  Int128 twice = remainder * 2;
  if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) quotient += 1;
  return quotient;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Currency Currency::FromInt(int64_t units) { return FromRaw(Checked(static_cast<Int128>(units) * kScale)); }

Currency Currency::FromDouble(double value) {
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
  Int128 mantissa = 0;
  int fractionDigits = 0, digits = 0;
  bool overflow = false;
  auto addDigit = [&](char c) {
    if (mantissa > (Int128)1 << 100) { overflow = true; return; }
    mantissa = mantissa * 10 + (c - '0');
  };
  while (i < n && text[i] >= '0' && text[i] <= '9') { addDigit(text[i++]); ++digits; }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      if (fractionDigits < 30) { addDigit(text[i]); ++fractionDigits; }
      ++i; ++digits;
    }
  }
  if (digits == 0 || overflow) return false;
  int exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    int expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      if (exponent < 1000) exponent = exponent * 10 + (text[i] - '0');
      ++i; ++expDigits;
    }
    if (expDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  // value = mantissa * 10^(exponent - fractionDigits); we want value * 10^4.
  int shift = exponent - fractionDigits + 4;
  Int128 raw = mantissa;
  if (shift >= 0) {
    for (int k = 0; k < shift; ++k) {
      raw *= 10;
      if (raw > (Int128)std::numeric_limits<int64_t>::max() + 1) return false;
    }
  } else {
    Int128 divisor = 1;
    for (int k = 0; k < -shift; ++k) {
      divisor *= 10;
      if (divisor > (Int128)1 << 120) { out = Currency(); return true; }  // vanishingly small
    }
    raw = DivideHalfEven(raw, divisor);
  }
  if (negative) raw = -raw;
  if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min()) return false;
  out = FromRaw(static_cast<int64_t>(raw));
  return true;
}

Currency Currency::Parse(std::string_view text) {
  Currency c;
  if (!TryParse(text, c)) throw VrError(InvalidFloatMessage(std::string(text)));
  return c;
}

std::string Currency::ToString() const {
  UInt128 magnitude = raw_ < 0 ? -(static_cast<Int128>(raw_)) : raw_;
  uint64_t whole = static_cast<uint64_t>(magnitude / kScale);
  uint64_t fraction = static_cast<uint64_t>(magnitude % kScale);
  std::string text = raw_ < 0 ? "-" : "";
  text += std::to_string(whole);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

Currency Currency::operator+(Currency other) const { return FromRaw(Checked((Int128)raw_ + other.raw_)); }
Currency Currency::operator-(Currency other) const { return FromRaw(Checked((Int128)raw_ - other.raw_)); }
Currency Currency::operator-() const { return FromRaw(Checked(-(Int128)raw_)); }

Currency Currency::operator*(Currency other) const {
  return FromRaw(Checked(DivideHalfEven((Int128)raw_ * other.raw_, kScale)));
}

Currency Currency::operator/(Currency other) const {
  if (other.raw_ == 0) throw VrError("Division by zero");
  return FromRaw(Checked(DivideHalfEven((Int128)raw_ * kScale, other.raw_)));
}

Currency RoundToCents(Currency value) {
  int64_t raw = value.Raw();
  int64_t remainder = raw % 100;  // same sign as raw
  int64_t truncated = raw - remainder;
  if (remainder >= 50) truncated += 100;
  else if (remainder <= -50) truncated -= 100;
  return Currency::FromRaw(truncated);
}

}  // namespace vrtf
