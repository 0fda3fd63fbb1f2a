#include "CountryList.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "PhonePrefixes.h"
#include "framework/IsoCountryTable.h"

namespace vrtf::sandbox {
namespace {

int NumberOf(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

int PhonePrefixOf(std::string_view code2) {
  const auto it = std::lower_bound(kPhonePrefixes.begin(), kPhonePrefixes.end(), code2,
                                   [](const PhonePrefix& row, std::string_view key) { return row.Code2 < key; });
  return it != kPhonePrefixes.end() && it->Code2 == code2 ? it->Prefix : 0;
}

// Travel documents use the ICAO codes: the alpha-3 code except for Germany ("D") and Kosovo.
// The service spells Kosovo's alpha-3 code "XKO", which the driver maps its document code to.
ServiceCountry FromIsoRow(const vrCountryMap& row) {
  ServiceCountry country;
  std::string_view alpha3 = row.Code3, icao = row.Code3;
  if (row.Code2 == "DE") icao = "D";
  if (row.Code2 == "XK") {
    alpha3 = "XKO";
    icao = "RKS";
  }
  // Built whole: GCC 12 warns falsely (-Wrestrict) on a short literal assigned over a string.
  country.AlpCode3 = std::string(alpha3);
  country.AlpCode2 = std::string(row.Code2);
  country.Name = std::string(row.Description);
  country.ICAOCode = std::string(icao);
  country.CountryCode = NumberOf(row.Number);
  country.PhonePrefix = PhonePrefixOf(row.Code2);
  return country;
}

}  // namespace

const std::vector<ServiceCountry>& ServiceCountries() {
  static const std::vector<ServiceCountry> countries = [] {
    std::vector<ServiceCountry> list;
    for (const auto& row : IsoCountryTable) list.push_back(FromIsoRow(row));
    return list;
  }();
  return countries;
}

nlohmann::ordered_json ServiceCountriesJson() {
  auto list = nlohmann::ordered_json::array();
  for (const auto& country : ServiceCountries()) {
    list.push_back({{"AlpCode3", country.AlpCode3},
                    {"AlpCode2", country.AlpCode2},
                    {"Name", country.Name},
                    {"ICAOCode", country.ICAOCode},
                    {"CountryCode", country.CountryCode},
                    {"PhonePrefix", country.PhonePrefix},
                    {"PassportCode", country.PassportCode}});
  }
  return list;
}

std::string Alpha2FromCountryCode(int countryCode) {
  for (const auto& country : ServiceCountries()) {
    if (country.CountryCode == countryCode) return country.AlpCode2;
  }
  return {};
}

}  // namespace vrtf::sandbox
