/*
 * Builds the eligibility request as JSON text and runs the check. The receipt's country code
 * becomes the service's numeric code, the request goes to the eligibility path, and the reply is
 * read into aResult, or aResult's error flag and text are set.
 */
#include "globalblue/EligibilityCheck.h"

#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/JsonText.h"

namespace vrtf {

std::string BuildEligibilityRequest(const kEligibility& aEligibility, int32_t aTouristCountryCode,
                                    std::string_view aSenderId, const std::string& aDeskID, const std::string& aShopID) {
  // Written straight as text: the check runs at the till for every purchase.
  std::string text;
  // Reserves room for the variable strings plus a fixed margin, so writing the text seldom
  // reallocates.
  text.reserve(160 + aEligibility.CreditCard().size() + aSenderId.size() + aDeskID.size() + aShopID.size());
  JsonTextWriter request(text);
  request.BeginObject();
  request.Key("TouristCountryCode").Integer(aTouristCountryCode);
  request.Key("GrossAmount").Money(aEligibility.GrossAmount());
  if (!aEligibility.CreditCard().empty()) request.Key("CreditCard").String(aEligibility.CreditCard());
  request.Key("SenderId").String(aSenderId);
  request.Key("Shop").BeginObject().Key("DeskID").String(aDeskID).Key("ShopID").String(aShopID).EndObject();
  request.EndObject();
  return text;
}

void kTaxFree_GLOBALBLUE::DoEligibility(kEligibility& aEligibility, _int_ELIGIBILITY_result& aResult) {
  // A code that neither the list nor the built-in table knows is sent as 0.
  const int32_t touristCountryCode = ServiceCountryCodeFromISO(gCountries, aEligibility.CountryISOAlphaCode());
  const std::string request =
      BuildEligibilityRequest(aEligibility, touristCountryCode, "MXR-" + GetDriverVersion(), gDeskID, gShopID);
  std::string errorMessage;
  const std::optional<std::string> reply = MakeRequestForText(kEligibilityPath, request, errorMessage);
  // A reply that does not read as JSON is logged. In either failure errorMessage is passed on as
  // MakeRequestForText set it.
  if (reply && ReadEligibilityReply(*reply, aResult)) return;
  if (reply) LogInvalidReply();
  aResult.Error = true;
  aResult.ErrorText = errorMessage;
}

}  // namespace vrtf
