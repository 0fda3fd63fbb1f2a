#pragma once
// The eligibility request to the service and the reading of its reply.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/Eligibility.h"
#include "framework/TaxFreeResults.h"

namespace vrtf {

inline constexpr const char* kEligibilityPath = "/service/api/TfsIssuingService/TouristEligibilityDetection";

// The request text: TouristCountryCode, GrossAmount, CreditCard (left out when empty), SenderId,
// Shop {DeskID, ShopID}.
std::string BuildEligibilityRequest(const kEligibility& aEligibility, int32_t aTouristCountryCode,
                                    std::string_view aSenderId, const std::string& aDeskID, const std::string& aShopID);

// Copies the verdicts and, when the reply has AmountEligibilityResult, the four amounts. Missing
// members leave false or zero; a reply that is no object raises an invalid-type error.
void ReadEligibilityReply(const nlohmann::ordered_json& aReply, _int_ELIGIBILITY_result& aResult);

}  // namespace vrtf
