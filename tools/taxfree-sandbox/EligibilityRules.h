#pragma once
// The sandbox's eligibility verdict: residence, amount limits by shop country, and card prefixes.
#include <string>

#include <nlohmann/json.hpp>

#include "SandboxConfig.h"
#include "base/Currency.h"

namespace vrtf::sandbox {

struct EligibilityQuery {
  int TouristCountryCode = 0;
  Currency GrossAmount;
  std::string CreditCard;  // empty when the request had none
};

struct EligibilityVerdict {
  bool CountryEligibility = false;
  bool GrossAmountEligibility = false;
  bool CreditCardEligibility = false;
  Currency AmountBelowMinimum;
  Currency MinAmount;
  Currency AmountOverMaximum;
  Currency MaxAmount;
};

EligibilityVerdict DecideEligibility(const EligibilityQuery& query, const EligibilityRuleSet& rules,
                                     const std::string& shopCountry);
// The reply object: ResponseStatus, the three verdicts and AmountEligibilityResult.
nlohmann::ordered_json EligibilityReplyJson(const EligibilityVerdict& verdict);

}  // namespace vrtf::sandbox
