#pragma once
// The service's country list and the lookups on it. The service names countries by its own
// numeric and ICAO codes; receipts carry ISO alpha-2 or alpha-3 codes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vrtf {

struct kTaxFree_GLOBALBLUE_Country {
  std::string AlpCode3;
  std::string AlpCode2;
  std::string Name;
  std::string ICAOCode;
  int32_t CountryCode = 0;
  int32_t PhonePrefix = 0;
  int32_t PassportCode = 0;
};

using kTaxFree_GLOBALBLUE_CountryList = std::vector<std::unique_ptr<kTaxFree_GLOBALBLUE_Country>>;

// The entries of a GetCountries reply, in the reply's order. Raises an invalid-type error when the
// reply is no array or an element is no object.
kTaxFree_GLOBALBLUE_CountryList ReadCountriesReply(const nlohmann::ordered_json& aReply);

// The first entry whose alpha-2 code (for a two-character code) or alpha-3 code (for three
// characters) equals aCode without regard to case; null for any other length or no match.
const kTaxFree_GLOBALBLUE_Country* FindCountryByAlphaCode(const kTaxFree_GLOBALBLUE_CountryList& aCountries,
                                                          std::string_view aCode);

// The service's numeric code for a receipt's alpha-2 or alpha-3 code: the list's entry, else the
// built-in table's numeric code (when the list has none or gives 0), else 0.
int32_t ServiceCountryCodeFromISO(const kTaxFree_GLOBALBLUE_CountryList& aCountries, std::string_view aCode);

std::string ISO2CountryFromISO3(const kTaxFree_GLOBALBLUE_CountryList& aCountries, std::string_view aISO3);
std::string ISO3CountryFromNumeric(const kTaxFree_GLOBALBLUE_CountryList& aCountries, int32_t aNumber);

}  // namespace vrtf
