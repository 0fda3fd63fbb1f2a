// Arbitrary bytes as the service's reply to the token, country and eligibility requests: the
// parse and each reader the driver applies to a reply, without a network. A reply of the wrong
// JSON kind is a designed error (VrError); anything else escaping, or a crash, is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/VrError.h"
#include "framework/TaxFreeResults.h"
#include "globalblue/Countries.h"
#include "globalblue/EligibilityCheck.h"
#include "globalblue/JsonText.h"
#include "globalblue/ServiceRequests.h"

namespace {

template <typename Reader>
void ReadExpectingOnlyTypeErrors(Reader aReader) {
  try {
    aReader();
  } catch (const vrtf::VrError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A refusal's body is read for its ErrorMessage whatever it holds.
  (void)vrtf::ReadServiceErrorMessage(std::string(text));

  const std::optional<nlohmann::ordered_json> reply = vrtf::ParseJsonReply(text);
  if (!reply) return 0;
  ReadExpectingOnlyTypeErrors([&] { (void)vrtf::ReadSessionTokenReply(*reply); });
  ReadExpectingOnlyTypeErrors([&] {
    vrtf::_int_ELIGIBILITY_result result;
    vrtf::ReadEligibilityReply(text, result);
  });
  ReadExpectingOnlyTypeErrors([&] {
    const vrtf::kTaxFree_GLOBALBLUE_CountryList countries = vrtf::ReadCountriesReply(*reply);
    // The lookups every later operation runs on the list.
    (void)vrtf::ServiceCountryCodeFromISO(countries, "GR");
    (void)vrtf::ServiceCountryCodeFromISO(countries, "grc");
    (void)vrtf::ISO2CountryFromISO3(countries, "DEU");
    (void)vrtf::ISO3CountryFromNumeric(countries, 0);
  });
  return 0;
}
