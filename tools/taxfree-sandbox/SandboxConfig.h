#pragma once
// Everything the sandbox can be told at start: where it listens, the one service account, the
// shop, the token lifetime and the eligibility rules. Read from a JSON file and/or options.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "IssuedForms.h"
#include "Scenario.h"
#include "base/Currency.h"

namespace vrtf::sandbox {

struct SandboxAccount {
  std::string Username = "sandbox";
  std::string Password = "sandbox";
  // Non-zero: the token request answers with this status and no token (a blocked user).
  int UserStatusCode = 0;
};

struct SandboxShop {
  std::string ShopID;  // empty: any shop is accepted
  std::string DeskID;  // empty: any desk is accepted
  std::string Country = "GR";
};

struct EligibilityRuleSet {
  Currency DefaultMinimumAmount = Currency::FromInt(50);
  std::map<std::string, Currency> MinimumAmountByShopCountry;  // alpha-2, upper case
  Currency MaximumAmount = Currency::FromInt(10000);           // zero: no maximum
  std::vector<std::string> NonEligibleResidences;              // alpha-2, upper case
  std::vector<std::string> EligibleCardPrefixes;
};

// The issuing web application's stand-in for the shop assistant: with Auto on, its traveller form
// completes itself and confirms after DelayMs, so tests and demos need no person.
struct IssuingAssistant {
  bool Auto = false;
  int DelayMs = 1500;
};

struct SandboxConfig {
  int Port = 0;  // 0: a free port, reported on the first output line
  bool Https = false;
  std::string CertificateFile;
  std::string KeyFile;
  SandboxAccount Account;
  SandboxShop Shop;
  int TokenLifetimeSeconds = 3600;
  EligibilityRuleSet Rules;
  std::vector<Scenario> StartScenarios;
  IssuingAssistant Assistant;
  std::vector<IssuedForm> IssuedForms;  // forms that reprint and void know from the start

  SandboxConfig();
};

// The EU member states plus Iceland, Liechtenstein and Norway.
std::vector<std::string> EuAndEeaCountries();

// Applies the members present in a JSON config object over `config`; raises on a bad value.
void ApplyConfigJson(const nlohmann::ordered_json& json, SandboxConfig& config);
void ApplyConfigFile(const std::string& path, SandboxConfig& config);
// Raises when the settings cannot work together (HTTPS without certificate, bad port...).
void ValidateConfig(const SandboxConfig& config);

// Amounts accepted in config and requests: a JSON number or a decimal text.
Currency AmountFromJson(const nlohmann::ordered_json& value, const std::string& what);
// Comma-separated list, blanks trimmed, empty items dropped, upper-cased when asked.
std::vector<std::string> SplitList(const std::string& text, bool upperCase);

}  // namespace vrtf::sandbox
