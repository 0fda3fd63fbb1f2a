#pragma once
// A fiscal device refuses a sale whose total disagrees with its lines: fiscalised, a wrong or
// missing total (which reads as 0) would be a wrong tax record and a wrong fiscal code.
#include "receipt/Receipt.h"

namespace vrtf::fiscalprocessor {

// Raises "The receipt's TotalAmount <total> is not the sum of its lines, <sum>" when they differ.
void CheckSaleTotal(const kReceipt& aSale);

}  // namespace vrtf::fiscalprocessor
