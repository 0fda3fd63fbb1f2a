#pragma once
// Fixed-point money: a 64-bit integer holding the value times 10000. Sums are exact; products and
// quotients are rounded back to four decimals, halves to even. Overflow raises an error instead of
// wrapping, so a bad amount can never turn into a plausible one.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrtf {

class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromRaw(int64_t raw) { Currency c; c.raw_ = raw; return c; }
  static Currency FromInt(int64_t units);
  // Nearest representable value, halves to even; raises on values out of range or not finite.
  static Currency FromDouble(double value);
  // Decimal text with "." as separator (optional sign, digits, fraction, exponent, surrounding
  // blanks). Anything else raises "'text' is not a valid floating point value".
  static Currency Parse(std::string_view text);
  static bool TryParse(std::string_view text, Currency& out);

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }
  // Shortest plain decimal form: "12.5", "0", "-3.1234", "1234".
  std::string ToString() const;

  Currency operator+(Currency other) const;
  Currency operator-(Currency other) const;
  Currency operator-() const;
  Currency operator*(Currency other) const;
  Currency operator/(Currency other) const;
  Currency& operator+=(Currency other) { return *this = *this + other; }
  Currency& operator-=(Currency other) { return *this = *this - other; }
  constexpr auto operator<=>(const Currency&) const = default;
  constexpr bool operator==(const Currency&) const = default;

 private:
  int64_t raw_ = 0;
};

// The shortest plain decimal of a raw amount given as sign and magnitude, as ToString writes it;
// for amounts rounded to fewer digits, which may lie just past the range of Currency.
std::string RawAmountText(bool aNegative, uint64_t aRawMagnitude);

// Rounds to two decimals, halves away from zero.
Currency RoundToCents(Currency value);

}  // namespace vrtf
