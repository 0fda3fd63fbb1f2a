/*
 * Fills the eligibility query from the request's Eligibility element: country code, gross amount
 * and credit card, each read from its named child by the XML helpers.
 */
#include "framework/Eligibility.h"

#include "base/VrError.h"
#include "base/XmlUtils.h"

namespace vrtf {

void kEligibility::Deserialize(const pugi::xml_document& aXmlDocument) {
  using namespace tVR_XMLUtils;
  pugi::xml_node node = FindChild(aXmlDocument.document_element(), "Eligibility");
  if (!node) throw VrError("Eligibility node not found");
  fCountryISOAlphaCode = GetNodeValueAsString(node, "CountryISOAlphaCode");
  fGrossAmount = GetNodeValueAsCurrency(node, "GrossAmount");
  fCreditCard = GetNodeValueAsString(node, "CreditCard");
}

}  // namespace vrtf
