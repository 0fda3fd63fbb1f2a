// Arbitrary bytes as the service's reply to the token, country and eligibility requests: the
// parse and each reader the driver applies to a reply, without a network. A reply of the wrong
// JSON kind is a designed error (VrError); anything else escaping, a crash, or the two readings of
// the eligibility reply parting ways, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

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

// What one reading of the eligibility reply made of the text: accepted or not, the type error's
// text, and every field read.
using EligibilityOutcome = std::tuple<bool, std::string, bool, bool, bool, bool, int64_t, int64_t, int64_t, int64_t>;

EligibilityOutcome ReadEligibility(bool (*aRead)(std::string_view, vrtf::_int_ELIGIBILITY_result&),
                                   std::string_view aText) {
  vrtf::_int_ELIGIBILITY_result r;
  bool accepted = false;
  std::string error;
  try {
    accepted = aRead(aText, r);
  } catch (const vrtf::VrError& e) {
    error = e.what();
  }
  return {accepted,
          error,
          r.ResponseStatus,
          r.GrossAmountEligibility,
          r.CountryEligibility,
          r.CreditCardEligibility,
          r.AmountBelowMinimum.Raw(),
          r.MinAmount.Raw(),
          r.AmountOverMaximum.Raw(),
          r.MaxAmount.Raw()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A refusal's body is read for its ErrorMessage whatever it holds.
  (void)vrtf::ReadServiceErrorMessage(std::string(text));

  // The driver's reading of the eligibility reply (a fast parse where it can) must be the
  // reference parse's in every respect, and accept exactly what ParseJsonReply accepts.
  const std::optional<nlohmann::ordered_json> reply = vrtf::ParseJsonReply(text);
  const EligibilityOutcome driver = ReadEligibility(vrtf::ReadEligibilityReply, text);
  if (driver != ReadEligibility(vrtf::ReadEligibilityReplyWithReference, text)) abort();
  if (reply.has_value() != (std::get<0>(driver) || !std::get<1>(driver).empty())) abort();
  if (!reply) return 0;
  ReadExpectingOnlyTypeErrors([&] { (void)vrtf::ReadSessionTokenReply(*reply); });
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
