/*
 * Reads the service's country list from a JSON array and answers code conversions against it,
 * falling back on the built-in ISO table where the list has no answer. Each element must be an
 * object, and its fields are read by name into one owned country record, in the array's order. The
 * lookups scan that list in order and compare codes without regard to case.
 */
#include "globalblue/Countries.h"

#include "base/Text.h"
#include "framework/CountryLookups.h"
#include "globalblue/JSONUtils.h"
#include "globalblue/JsonText.h"

namespace vrtf {

kTaxFree_GLOBALBLUE_CountryList ReadCountriesReply(const nlohmann::ordered_json& aReply) {
  if (!aReply.is_array()) throw InvalidTypeError("array", aReply);
  kTaxFree_GLOBALBLUE_CountryList countries;
  countries.reserve(aReply.size());
  for (const nlohmann::ordered_json& element : aReply) {
    if (!element.is_object()) throw InvalidTypeError("object", element);
    auto country = std::make_unique<kTaxFree_GLOBALBLUE_Country>();
    country->AlpCode3 = kJSONUtils::GetString(&element, "AlpCode3");
    country->AlpCode2 = kJSONUtils::GetString(&element, "AlpCode2");
    country->Name = kJSONUtils::GetString(&element, "Name");
    country->ICAOCode = kJSONUtils::GetString(&element, "ICAOCode");
    country->CountryCode = kJSONUtils::GetInteger(&element, "CountryCode");
    country->PhonePrefix = kJSONUtils::GetInteger(&element, "PhonePrefix");
    country->PassportCode = kJSONUtils::GetInteger(&element, "PassportCode");
    countries.push_back(std::move(country));
  }
  return countries;
}

const kTaxFree_GLOBALBLUE_Country* FindCountryByAlphaCode(const kTaxFree_GLOBALBLUE_CountryList& aCountries,
                                                          std::string_view aCode) {
  // Length is counted in UTF-16 units, so "AT" (2) is matched against AlpCode2, "AUT" (3) against
  // AlpCode3, and any other length finds nothing.
  const size_t length = Utf16Length(aCode);
  if (length != 2 && length != 3) return nullptr;
  for (const auto& country : aCountries)
    if (SameText(length == 2 ? country->AlpCode2 : country->AlpCode3, aCode)) return country.get();
  return nullptr;
}

int32_t ServiceCountryCodeFromISO(const kTaxFree_GLOBALBLUE_CountryList& aCountries, std::string_view aCode) {
  const kTaxFree_GLOBALBLUE_Country* country = FindCountryByAlphaCode(aCountries, aCode);
  // A listed country whose CountryCode is 0 counts as unknown: the built-in table's numeric text
  // is read instead, and a code unknown there too gives 0.
  if (country && country->CountryCode != 0) return country->CountryCode;
  return StrToIntDef(NumericCountryFromISO(aCode), 0);
}

std::string ISO2CountryFromISO3(const kTaxFree_GLOBALBLUE_CountryList& aCountries, std::string_view aISO3) {
  for (const auto& country : aCountries)
    if (SameText(country->AlpCode3, aISO3)) return country->AlpCode2;
  return {};
}

std::string ISO3CountryFromNumeric(const kTaxFree_GLOBALBLUE_CountryList& aCountries, int32_t aNumber) {
  for (const auto& country : aCountries)
    if (country->CountryCode == aNumber) return country->AlpCode3;
  return {};
}

}  // namespace vrtf
