#pragma once
// The steps of PRINT that do not need the window's modal loop, for the driver and its tests.
#include <cstdint>

#include "framework/TaxFreeResults.h"
#include "receipt/Receipt.h"

namespace vrtf {

class TTF_GLOBALBLUE_WebForm;

inline constexpr const char* kIssueAbortedByUserText = "OPS! Operation aborted by user";
// The channel's error code for an issue the window did not complete.
inline constexpr int32_t kIssueChannelErrorCode = -3;

// The issued form's numbers and the traveller's data, from the closed window into the result.
void CopyIssuedForm(const TTF_GLOBALBLUE_WebForm& aForm, _int_PRINT_result& aResult);

// Puts the traveller the service confirmed into a Greek receipt before the fiscal hand-off: names,
// document number, address, and the countries as alpha-2 codes. A document country "RKS" becomes
// "XKO" in the result too.
void CompleteGreekReceipt(_int_PRINT_result& aResult, kReceipt& aReceipt);

}  // namespace vrtf
