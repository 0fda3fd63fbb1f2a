#pragma once
// The eligibility query of an ELIGIBILITY request.
#include <pugixml.hpp>
#include <string>

#include "base/Currency.h"

namespace vrtf {

class kEligibility {
 public:
  // Reads the root's Eligibility block; raises "Eligibility node not found" without one.
  void Deserialize(const pugi::xml_document& aXmlDocument);

  const std::string& CountryISOAlphaCode() const { return fCountryISOAlphaCode; }
  Currency GrossAmount() const { return fGrossAmount; }
  const std::string& CreditCard() const { return fCreditCard; }
  void SetCountryISOAlphaCode(std::string aValue) { fCountryISOAlphaCode = std::move(aValue); }
  void SetGrossAmount(Currency aValue) { fGrossAmount = aValue; }
  void SetCreditCard(std::string aValue) { fCreditCard = std::move(aValue); }

 private:
  std::string fCountryISOAlphaCode;
  Currency fGrossAmount;
  std::string fCreditCard;
};

}  // namespace vrtf
