/*
 * Decides whether a tax-free query is eligible and shapes the reply. DecideEligibility picks the
 * amount limits for the shop's country, measures how far the gross amount lies outside them, and
 * checks the residence and the card independently of the amount. EligibilityReplyJson turns the
 * resulting verdict into the reply object. Residence is compared as an alpha-2 code, which it gets
 * from the country list.
 */
#include "EligibilityRules.h"

#include <algorithm>

#include "CountryList.h"

namespace vrtf::sandbox {
namespace {

// Eligible only when the numeric code names a known country, that country is not the shop's own,
// and its alpha-2 code is not in NonEligibleResidences. An unknown code gives an empty code, and
// so false.
bool IsEligibleResidence(int countryCode, const EligibilityRuleSet& rules, const std::string& shopCountry) {
  const std::string residence = Alpha2FromCountryCode(countryCode);
  if (residence.empty() || residence == shopCountry) return false;
  return std::find(rules.NonEligibleResidences.begin(), rules.NonEligibleResidences.end(), residence) ==
         rules.NonEligibleResidences.end();
}

// Spaces and hyphens are dropped first, so "4111 1111-1111" is tested as "411111111111". An empty
// number, or one that matches no non-empty prefix, is not eligible.
bool IsEligibleCard(const std::string& card, const EligibilityRuleSet& rules) {
  std::string number;
  for (char c : card) {
    if (c != ' ' && c != '-') number += c;
  }
  if (number.empty()) return false;
  return std::any_of(rules.EligibleCardPrefixes.begin(), rules.EligibleCardPrefixes.end(),
                     [&](const std::string& prefix) { return !prefix.empty() && number.starts_with(prefix); });
}

nlohmann::ordered_json AmountJson(Currency amount) {
  // A JSON number; its shortest text is the exact decimal amount ("29.99", "50.0").
  return amount.ToDouble();
}

}  // namespace

EligibilityVerdict DecideEligibility(const EligibilityQuery& query, const EligibilityRuleSet& rules,
                                     const std::string& shopCountry) {
  EligibilityVerdict verdict;
  // A shop country missing from the map falls back to DefaultMinimumAmount.
  const auto minimum = rules.MinimumAmountByShopCountry.find(shopCountry);
  verdict.MinAmount = minimum != rules.MinimumAmountByShopCountry.end() ? minimum->second
                                                                        : rules.DefaultMinimumAmount;
  verdict.MaxAmount = rules.MaximumAmount;
  // Example: a minimum of 50.00 and a gross of 29.99 give an AmountBelowMinimum of 20.01. A gross
  // equal to the minimum leaves it zero.
  if (query.GrossAmount < verdict.MinAmount) verdict.AmountBelowMinimum = verdict.MinAmount - query.GrossAmount;
  // A MaximumAmount of zero means no upper limit, so AmountOverMaximum then stays zero.
  if (verdict.MaxAmount > Currency() && query.GrossAmount > verdict.MaxAmount) {
    verdict.AmountOverMaximum = query.GrossAmount - verdict.MaxAmount;
  }
  verdict.GrossAmountEligibility =
      verdict.AmountBelowMinimum == Currency() && verdict.AmountOverMaximum == Currency();
  verdict.CountryEligibility = IsEligibleResidence(query.TouristCountryCode, rules, shopCountry);
  verdict.CreditCardEligibility = IsEligibleCard(query.CreditCard, rules);
  return verdict;
}

// Every reply built here has ResponseStatus true, whatever the three verdicts say.
nlohmann::ordered_json EligibilityReplyJson(const EligibilityVerdict& verdict) {
  return {{"ResponseStatus", true},
          {"GrossAmountEligibility", verdict.GrossAmountEligibility},
          {"CountryEligibility", verdict.CountryEligibility},
          {"CreditCardEligibility", verdict.CreditCardEligibility},
          {"AmountEligibilityResult",
           {{"AmountBelowMinimum", AmountJson(verdict.AmountBelowMinimum)},
            {"MinAmount", AmountJson(verdict.MinAmount)},
            {"AmountOverMaximum", AmountJson(verdict.AmountOverMaximum)},
            {"MaxAmount", AmountJson(verdict.MaxAmount)}}}};
}

}  // namespace vrtf::sandbox
