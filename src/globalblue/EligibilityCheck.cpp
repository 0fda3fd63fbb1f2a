#include "globalblue/EligibilityCheck.h"

#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/JSONUtils.h"
#include "globalblue/JsonText.h"

namespace vrtf {

using nlohmann::ordered_json;

ordered_json BuildEligibilityRequest(const kEligibility& aEligibility, int32_t aTouristCountryCode,
                                     const std::string& aSenderId, const std::string& aDeskID,
                                     const std::string& aShopID) {
  ordered_json request = ordered_json::object();
  request["TouristCountryCode"] = aTouristCountryCode;
  request["GrossAmount"] = JsonMoney(aEligibility.GrossAmount());
  if (!aEligibility.CreditCard().empty()) request["CreditCard"] = aEligibility.CreditCard();
  request["SenderId"] = aSenderId;
  request["Shop"] = ordered_json::object();
  request["Shop"]["DeskID"] = aDeskID;
  request["Shop"]["ShopID"] = aShopID;
  return request;
}

void ReadEligibilityReply(const ordered_json& aReply, _int_ELIGIBILITY_result& aResult) {
  if (!aReply.is_object()) throw InvalidTypeError("object", aReply);
  aResult.ResponseStatus = kJSONUtils::GetBoolean(&aReply, "ResponseStatus");
  aResult.GrossAmountEligibility = kJSONUtils::GetBoolean(&aReply, "GrossAmountEligibility");
  aResult.CountryEligibility = kJSONUtils::GetBoolean(&aReply, "CountryEligibility");
  aResult.CreditCardEligibility = kJSONUtils::GetBoolean(&aReply, "CreditCardEligibility");
  if (const ordered_json* amounts = kJSONUtils::GetObject(&aReply, "AmountEligibilityResult")) {
    aResult.AmountBelowMinimum = kJSONUtils::GetCurrency(amounts, "AmountBelowMinimum");
    aResult.MinAmount = kJSONUtils::GetCurrency(amounts, "MinAmount");
    aResult.AmountOverMaximum = kJSONUtils::GetCurrency(amounts, "AmountOverMaximum");
    aResult.MaxAmount = kJSONUtils::GetCurrency(amounts, "MaxAmount");
  }
}

void kTaxFree_GLOBALBLUE::DoEligibility(kEligibility& aEligibility, _int_ELIGIBILITY_result& aResult) {
  const int32_t touristCountryCode = ServiceCountryCodeFromISO(gCountries, aEligibility.CountryISOAlphaCode());
  const ordered_json request =
      BuildEligibilityRequest(aEligibility, touristCountryCode, "MXR-" + GetDriverVersion(), gDeskID, gShopID);
  std::string errorMessage;
  std::optional<ordered_json> reply = MakeRequest(kEligibilityPath, JsonText(request), errorMessage);
  if (reply) {
    ReadEligibilityReply(*reply, aResult);
  } else {
    aResult.Error = true;
    aResult.ErrorText = errorMessage;
  }
}

}  // namespace vrtf
