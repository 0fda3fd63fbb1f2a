/*
 * Holds the config's defaults and the JSON side of reading it. ApplyConfigJson overlays only the
 * members a JSON object holds, through helpers that return the current value when a member is
 * absent and raise VrError on a wrong type. ApplyConfigFile parses a file into that call, and
 * ValidateConfig checks limits once every source is applied. SplitList and AmountFromJson also
 * serve the command line.
 */
#include "SandboxConfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "base/VrError.h"

namespace vrtf::sandbox {
namespace {

using Json = nlohmann::ordered_json;

// The cast to unsigned char keeps std::toupper defined for bytes above 127; 'gr' becomes 'GR'.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// find on a JSON value that is not an object finds nothing, so a section such as "account": 5
// reads as absent and leaves the current values. The pointer lives only as long as object.
const Json* Member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A present member must be a string; JSON null counts as present, so "key": null is refused rather
// than ignored.
std::string TextMember(const Json& object, const char* name, const std::string& current) {
  const Json* value = Member(object, name);
  if (value == nullptr) return current;
  if (!value->is_string()) throw VrError(std::string("Config member '") + name + "' must be a text");
  return value->get<std::string>();
}

// is_number_integer accepts 8 but not 8.0 or "8".
int IntegerMember(const Json& object, const char* name, int current) {
  const Json* value = Member(object, name);
  if (value == nullptr) return current;
  if (!value->is_number_integer()) {
    throw VrError(std::string("Config member '") + name + "' must be an integer");
  }
  return value->get<int>();
}

// A present array replaces the whole list, so [] empties it; items are never merged with the
// current ones.
std::vector<std::string> CodeListMember(const Json& object, const char* name,
                                        const std::vector<std::string>& current, bool upperCase) {
  const Json* value = Member(object, name);
  if (value == nullptr) return current;
  if (!value->is_array()) throw VrError(std::string("Config member '") + name + "' must be an array");
  std::vector<std::string> list;
  for (const auto& item : *value) {
    if (!item.is_string()) throw VrError(std::string("Config member '") + name + "' must hold texts");
    list.push_back(upperCase ? Upper(item.get<std::string>()) : item.get<std::string>());
  }
  return list;
}

}  // namespace

// The residence and card-prefix defaults are filled here, so every SandboxConfig starts with EU
// and EEA residents non-eligible and prefix 62 eligible.
SandboxConfig::SandboxConfig() {
  Rules.NonEligibleResidences = EuAndEeaCountries();
  Rules.EligibleCardPrefixes = {"62"};
}

std::vector<std::string> EuAndEeaCountries() {
  return {"AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "DE", "GR", "HU", "IE", "IT",
          "LV", "LT", "LU", "MT", "NL", "PL", "PT", "RO", "SK", "SI", "ES", "SE", "IS", "LI", "NO"};
}

// A string is parsed as written and a number through its dump text, e.g. 50 gives '50'; true,
// null, arrays and objects give an empty text and are refused. The sign is not checked here.
Currency AmountFromJson(const Json& value, const std::string& what) {
  Currency amount;
  // dump() of a JSON number is its shortest exact text, so 99.99 stays 99.99.
  const std::string text = value.is_string() ? value.get<std::string>()
                           : value.is_number() ? value.dump()
                                               : std::string();
  if (text.empty() || !Currency::TryParse(text, amount)) {
    throw VrError(what + " must be an amount, not " + value.dump());
  }
  return amount;
}

// Only blanks and tabs are trimmed: ' gr, ,cy ' gives GR and CY, with the blank middle item
// dropped.
std::vector<std::string> SplitList(const std::string& text, bool upperCase) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    const auto first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    // find_last_not_of cannot miss here, since a non-blank character exists at first.
    item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
    items.push_back(upperCase ? Upper(item) : item);
  }
  return items;
}

// Every member is optional and read independently, so a file holding only {"port": 8080} changes
// the port alone.
void ApplyConfigJson(const Json& json, SandboxConfig& config) {
  if (!json.is_object()) throw VrError("The sandbox config must be a JSON object");
  config.Port = IntegerMember(json, "port", config.Port);
  if (const Json* https = Member(json, "https")) {
    if (!https->is_boolean()) throw VrError("Config member 'https' must be true or false");
    config.Https = https->get<bool>();
  }
  config.CertificateFile = TextMember(json, "certificate", config.CertificateFile);
  config.KeyFile = TextMember(json, "key", config.KeyFile);
  config.TokenLifetimeSeconds = IntegerMember(json, "tokenLifetimeSeconds", config.TokenLifetimeSeconds);

  if (const Json* account = Member(json, "account")) {
    config.Account.Username = TextMember(*account, "username", config.Account.Username);
    config.Account.Password = TextMember(*account, "password", config.Account.Password);
    config.Account.UserStatusCode = IntegerMember(*account, "userStatusCode", config.Account.UserStatusCode);
  }
  if (const Json* shop = Member(json, "shop")) {
    config.Shop.ShopID = TextMember(*shop, "shopId", config.Shop.ShopID);
    config.Shop.DeskID = TextMember(*shop, "deskId", config.Shop.DeskID);
    config.Shop.Country = Upper(TextMember(*shop, "country", config.Shop.Country));
  }
  if (const Json* rules = Member(json, "rules")) {
    EligibilityRuleSet& set = config.Rules;
    if (const Json* value = Member(*rules, "defaultMinimumAmount")) {
      set.DefaultMinimumAmount = AmountFromJson(*value, "defaultMinimumAmount");
    }
    if (const Json* value = Member(*rules, "minimumAmountByShopCountry")) {
      if (!value->is_object()) throw VrError("Config member 'minimumAmountByShopCountry' must be an object");
      // Keys are upper-cased, so 'cy' and 'CY' fill one entry, and the later key wins; entries are
      // merged into the map rather than replacing it.
      for (const auto& [country, amount] : value->items()) {
        set.MinimumAmountByShopCountry[Upper(country)] = AmountFromJson(amount, "Minimum amount of " + country);
      }
    }
    if (const Json* value = Member(*rules, "maximumAmount")) {
      set.MaximumAmount = AmountFromJson(*value, "maximumAmount");
    }
    set.NonEligibleResidences = CodeListMember(*rules, "nonEligibleResidences", set.NonEligibleResidences, true);
    set.EligibleCardPrefixes = CodeListMember(*rules, "eligibleCardPrefixes", set.EligibleCardPrefixes, false);
  }
  if (const Json* assistant = Member(json, "assistant")) {
    if (const Json* value = Member(*assistant, "auto")) {
      if (!value->is_boolean()) throw VrError("Config member 'assistant.auto' must be true or false");
      config.Assistant.Auto = value->get<bool>();
    }
    config.Assistant.DelayMs = IntegerMember(*assistant, "delayMs", config.Assistant.DelayMs);
  }
  // Forms and scenarios are appended to those already held, unlike the code lists above, which are
  // replaced.
  if (const Json* forms = Member(json, "issuedForms")) {
    if (!forms->is_array()) throw VrError("Config member 'issuedForms' must be an array");
    for (const auto& form : *forms) config.IssuedForms.push_back(FormFromJson(form));
  }
  if (const Json* scenarios = Member(json, "scenarios")) {
    if (!scenarios->is_array()) throw VrError("Config member 'scenarios' must be an array");
    for (const auto& scenario : *scenarios) config.StartScenarios.push_back(ScenarioFromJson(scenario));
  }
}

void ApplyConfigFile(const std::string& path, SandboxConfig& config) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw VrError("Cannot open config file '" + path + "'");
  // Parsed without exceptions and with comments allowed (the fourth argument), so a bad file
  // becomes a discarded value and a VrError naming the path.
  const Json json = Json::parse(file, nullptr, false, true);
  if (json.is_discarded()) throw VrError("Config file '" + path + "' is not valid JSON");
  ApplyConfigJson(json, config);
}

void ValidateConfig(const SandboxConfig& config) {
  if (config.Port < 0 || config.Port > 65535) {
    throw VrError("Port " + std::to_string(config.Port) + " is out of range");
  }
  if (config.Https && (config.CertificateFile.empty() || config.KeyFile.empty())) {
    throw VrError("HTTPS needs a certificate file and a key file");
  }
  if (config.Assistant.DelayMs < 0 || config.Assistant.DelayMs > 3600 * 1000) {
    throw VrError("The assistant's delay must be from 0 to 3600000 ms");
  }
  if (config.TokenLifetimeSeconds <= 0) throw VrError("The token lifetime must be at least one second");
  // Currency() is zero, so a zero maximum, meaning no maximum, passes.
  if (config.Rules.MaximumAmount < Currency() || config.Rules.DefaultMinimumAmount < Currency()) {
    throw VrError("Amount limits must not be negative");
  }
}

}  // namespace vrtf::sandbox
