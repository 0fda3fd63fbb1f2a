#pragma once
// The service's country list, built from the built-in ISO table: what GetCountries answers and
// what the eligibility rules use to turn a numeric country code back into an alpha-2 code.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vrtf::sandbox {

struct ServiceCountry {
  std::string AlpCode3;
  std::string AlpCode2;
  std::string Name;
  std::string ICAOCode;
  int CountryCode = 0;
  int PhonePrefix = 0;   // 0: not known
  int PassportCode = 0;  // 0: not known
};

// In the order of the ISO table (English short name, Kosovo last).
const std::vector<ServiceCountry>& ServiceCountries();
nlohmann::ordered_json ServiceCountriesJson();
// Alpha-2 code of the country with this service code; empty when there is none.
std::string Alpha2FromCountryCode(int countryCode);

}  // namespace vrtf::sandbox
