#pragma once
// The eligibility request to the service and the reading of its reply.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/Eligibility.h"
#include "framework/TaxFreeResults.h"

namespace vrtf {

inline constexpr const char* kEligibilityPath = "/service/api/TfsIssuingService/TouristEligibilityDetection";

// The request text: TouristCountryCode, GrossAmount, CreditCard (left out when empty), SenderId,
// Shop {DeskID, ShopID}.
std::string BuildEligibilityRequest(const kEligibility& aEligibility, int32_t aTouristCountryCode,
                                    std::string_view aSenderId, const std::string& aDeskID, const std::string& aShopID);

// Reads the reply text into the verdicts and, when the reply has AmountEligibilityResult, the four
// amounts. Missing or mistyped members leave false or zero. False, with aResult untouched, when the
// text is not JSON; a reply that is no object raises an invalid-type error.
bool ReadEligibilityReply(std::string_view aReply, _int_ELIGIBILITY_result& aResult);

// The same reading through nlohmann's parse alone, the parse every other reply of the service goes
// through. ReadEligibilityReply takes a faster parse where it gives the same result; the tests hold
// the two equal.
bool ReadEligibilityReplyWithReference(std::string_view aReply, _int_ELIGIBILITY_result& aResult);

}  // namespace vrtf
