#pragma once
// Lookups on the built-in ISO 3166-1 table, for any driver that meets a country code the
// service's own list cannot answer.
#include <string>
#include <string_view>

namespace vrtf {

// Numeric code (three digits, "040") of the row whose alpha-2 or alpha-3 code equals aCode
// without regard to case; empty text when no row does.
std::string NumericCountryFromISO(std::string_view aCode);

// Alpha-2 code of the row whose alpha-3 code equals aValue without regard to case, or whose
// numeric code equals aValue read as an integer ("36" finds "036"); empty text when none does.
std::string ISO2CountryFromISO3OrNumeric(std::string_view aValue);

}  // namespace vrtf
