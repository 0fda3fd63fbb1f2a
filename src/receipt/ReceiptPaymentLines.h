#pragma once
// The payment lines of a receipt and their owning list.
#include <memory>
#include <string>
#include <vector>

#include "base/Currency.h"
#include "receipt/CustomAttributes.h"
#include "receipt/ReceiptEnums.h"

namespace vrtf {

class kReceipt;

class kReceiptPaymentLine : public kCustomAttributeHolder {
 public:
  explicit kReceiptPaymentLine(kReceipt* aOwner) : fOwner(aOwner) {}
  kReceiptPaymentLine(const kReceiptPaymentLine&) = delete;
  kReceiptPaymentLine& operator=(const kReceiptPaymentLine&) = delete;

  kReceipt* Owner() const { return fOwner; }

  // The member named Currency hides the type inside this class, hence vrtf::Currency below.
  vrReceiptPaymentType PaymentType = rpt_Cash;
  std::string Description;
  vrtf::Currency Amount;
  std::string Currency;  // the payment's currency code
  vrtf::Currency Quantity;
  vrtf::Currency UnitPrice;

 private:
  kReceipt* fOwner;
};

class kReceiptPaymentLines : public std::vector<std::unique_ptr<kReceiptPaymentLine>> {
 public:
  // Every payment except change.
  Currency TotalAmount() const;
};

}  // namespace vrtf
