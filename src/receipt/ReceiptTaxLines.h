#pragma once
// The tax summary lines of a receipt and their owning list.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Currency.h"
#include "receipt/CustomAttributes.h"
#include "receipt/ReceiptEnums.h"

namespace vrtf {

class kReceipt;

class kReceiptTaxLine : public kCustomAttributeHolder {
 public:
  explicit kReceiptTaxLine(kReceipt* aOwner) : fOwner(aOwner) {}
  kReceiptTaxLine(const kReceiptTaxLine&) = delete;
  kReceiptTaxLine& operator=(const kReceiptTaxLine&) = delete;

  kReceipt* Owner() const { return fOwner; }

  vrReceiptTaxType TaxType = tt_VAT;
  std::string TaxCode;
  std::string TaxDescription;
  Currency TaxRate;  // percent: 22 means 22 %
  Currency TaxableAmount;
  Currency TaxAmount;
  Currency TotalAmount;

 private:
  kReceipt* fOwner;
};

class kReceiptTaxLines : public std::vector<std::unique_ptr<kReceiptTaxLine>> {
 public:
  Currency TaxableAmount() const;
  Currency TaxesAmount() const;
  Currency GrossAmount() const;
  // The first line of exactly that code (letter case counts), or nullptr.
  kReceiptTaxLine* GetByTaxCode(std::string_view aTaxCode) const;
  Currency GetTaxableAmountByTaxRate(Currency aTaxRate) const;
  Currency GetTaxAmountByTaxRate(Currency aTaxRate) const;
};

}  // namespace vrtf
