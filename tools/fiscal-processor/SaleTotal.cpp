/*
 * Compares the sale's TotalAmount with the sum its lines give and raises with both amounts in XML
 * currency format when they differ.
 */
#include "SaleTotal.h"

#include "base/VrError.h"
#include "base/XmlValueFormat.h"

namespace vrtf::fiscalprocessor {

void CheckSaleTotal(const kReceipt& aSale) {
  const Currency lines = aSale.GetCalculatedAmount();
  if (aSale.TotalAmount == lines) return;
  throw VrError("The receipt's TotalAmount " + FormatXmlCurrency(aSale.TotalAmount) + " is not the sum of its lines, " +
                FormatXmlCurrency(lines));
}

}  // namespace vrtf::fiscalprocessor
