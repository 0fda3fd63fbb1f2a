#include "framework/CountryLookups.h"

#include "base/Text.h"
#include "framework/IsoCountryTable.h"

namespace vrtf {

std::string NumericCountryFromISO(std::string_view aCode) {
  for (const vrCountryMap& row : IsoCountryTable)
    if (SameText(row.Code2, aCode) || SameText(row.Code3, aCode)) return std::string(row.Number);
  return {};
}

std::string ISO2CountryFromISO3OrNumeric(std::string_view aValue) {
  // A value that is no number reads as -1, which no row carries.
  const int32_t number = StrToIntDef(aValue, -1);
  for (const vrCountryMap& row : IsoCountryTable)
    if (SameText(row.Code3, aValue) || StrToIntDef(row.Number, -2) == number) return std::string(row.Code2);
  return {};
}

}  // namespace vrtf
