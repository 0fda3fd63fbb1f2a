// Computed amounts of the receipt model: totals, tax-code lookups and the spreading of discounts
// and markups over the sale lines they apply to.
#include <functional>

#include "receipt/Receipt.h"

namespace vrtf {
namespace {

// Each element is dereferenced before aValueOf sees it, so the lists hold owning pointers; an
// empty list gives the default Currency, the zero the other code compares against.
template <typename List, typename Value>
Currency Sum(const List& aList, Value aValueOf) {
  Currency total;
  for (const auto& item : aList) total += aValueOf(*item);
  return total;
}

// The line types that can take item and subtotal adjustments; subtotal, text and the adjustment
// lines themselves never do.
bool IsSaleLine(vrReceiptLineType aType) {
  switch (aType) {
    case rlt_ProductSale: case rlt_ProductReturn: case rlt_WeightedProductSale: case rlt_VoucherSale:
    case rlt_VoucherRedeem: case rlt_GiftCardSale: case rlt_GiftCardRedeem: case rlt_CollectAmount:
      return true;
    default:
      return false;
  }
}

bool IsItemAdjustment(vrReceiptLineType aType) {
  return aType == rlt_DiscountAmount || aType == rlt_DiscountPercentage || aType == rlt_MarkupAmount ||
         aType == rlt_MarkupPercentage;
}

// Subtotal adjustments go to every earlier sale line by its share of the net amount, while the
// item adjustments above go only to the nearest earlier sale line.
bool IsSubtotalAdjustment(vrReceiptLineType aType) {
  return aType == rlt_DiscountAmountOnSubtotal || aType == rlt_DiscountPercentageOnSubTotal ||
         aType == rlt_MarkupAmountOnSubtotal || aType == rlt_MarkupPercentageOnSubTotal;
}

}  // namespace

Currency kReceiptTaxLines::TaxableAmount() const {
  return Sum(*this, [](const kReceiptTaxLine& t) { return t.TaxableAmount; });
}

Currency kReceiptTaxLines::TaxesAmount() const {
  return Sum(*this, [](const kReceiptTaxLine& t) { return t.TaxAmount; });
}

Currency kReceiptTaxLines::GrossAmount() const {
  return Sum(*this, [](const kReceiptTaxLine& t) { return t.TotalAmount; });
}

kReceiptTaxLine* kReceiptTaxLines::GetByTaxCode(std::string_view aTaxCode) const {
  for (const auto& tax : *this)
    if (tax->TaxCode == aTaxCode) return tax.get();
  return nullptr;
}

// Adds every tax line of that rate, so several codes sharing one rate are summed.
Currency kReceiptTaxLines::GetTaxableAmountByTaxRate(Currency aTaxRate) const {
  return Sum(*this, [&](const kReceiptTaxLine& t) { return t.TaxRate == aTaxRate ? t.TaxableAmount : Currency(); });
}

Currency kReceiptTaxLines::GetTaxAmountByTaxRate(Currency aTaxRate) const {
  return Sum(*this, [&](const kReceiptTaxLine& t) { return t.TaxRate == aTaxRate ? t.TaxAmount : Currency(); });
}

Currency kReceiptPaymentLines::TotalAmount() const {
  return Sum(*this, [](const kReceiptPaymentLine& p) { return p.PaymentType == Rpt_Change ? Currency() : p.Amount; });
}

Currency kReceipt::TotalTaxableAmount() const { return Taxes.TaxableAmount(); }

Currency kReceipt::TotalTaxAmount() const { return Taxes.TaxesAmount(); }

Currency kReceipt::TotalQuantity() const {
  return Sum(Lines, [](const kReceiptLine& line) {
    // The cast also matches the return and weighted classes, which derive from the product sale;
    // every other line type adds nothing.
    auto* product = dynamic_cast<const kReceiptLineProductSale*>(&line);
    return product ? product->Quantity : Currency();
  });
}

Currency kReceipt::GetCalculatedAmount() const {
  return Sum(Lines, [](const kReceiptLine& line) { return line.GetAmount(); });
}

Currency kReceipt::GetTaxRate(std::string_view aTaxCode) const {
  const kReceiptTaxLine* tax = Taxes.GetByTaxCode(aTaxCode);
  return tax ? tax->TaxRate : Currency();
}

// Only VAT lines count; a sales tax line with the same code is passed over. Example: 122.00 at
// rate 22 gives 122.00 x 100 / 122 = 100.00.
Currency kReceipt::GetNetAmount(Currency aAmount, std::string_view aTaxCode) const {
  for (const auto& tax : Taxes)
    if (tax->TaxCode == aTaxCode && tax->TaxType == tt_VAT)
      // One rounding, of the whole quotient: amount x 100 / (rate + 100).
      return aAmount * Currency::FromInt(100) / (tax->TaxRate + Currency::FromInt(100));
  return aAmount;
}

void kReceipt::CalcLinesNetAmount() {
  for (auto& line : Lines) {
    line->fNetAmount = line->GetAmount();
    line->fNetAmountNoSubTotalDiscounts = line->fNetAmount;
    // Reset as well, so that a second call gives the same result as the first instead of adding
    // the item adjustments again.
    line->fTotalNoSubTotalDiscounts = Currency();
  }

  // Signed sum of every line seen so far, adjustments included; each subtotal adjustment is
  // measured against it, and zero skips the split to avoid dividing by it.
  Currency running;
  // An adjustment met before any sale line finds this null and is given to no line, though it
  // still counts in running.
  kReceiptLine* lastSale = nullptr;
  std::vector<kReceiptLine*> salesSoFar;
  for (auto& owned : Lines) {
    kReceiptLine* line = owned.get();
    Currency amount = line->GetAmount();
    // TotalNoSubTotalDiscounts gets only these item adjustments, while subtotal shares change
    // NetAmount alone.
    if (lastSale && IsItemAdjustment(line->LineType)) {
      lastSale->fNetAmount += amount;
      lastSale->fTotalNoSubTotalDiscounts += amount;
      lastSale->fNetAmountNoSubTotalDiscounts += amount;
    } else if (lastSale && IsSubtotalAdjustment(line->LineType) && running != Currency()) {
      // Each share is the rounded cumulative target minus what was already given, so rounding
      // errors do not pile up; the last sale that took a share absorbs what is left.
      Currency ratio = amount / running;
      Currency base, distributed;
      kReceiptLine* target = nullptr;
      for (kReceiptLine* sale : salesSoFar) {
        // Sale lines already at zero net, such as free-of-charge ones, take no share and cannot
        // receive the residue.
        if (sale->fNetAmount == Currency()) continue;
        base += sale->fNetAmount;
        // Example: sales 10.00 and 20.00, then a 3.00 subtotal discount: ratio -0.1, the first
        // gets -1.00, the second RoundToCents(-3.00) minus -1.00, that is -2.00, leaving 9.00 and
        // 18.00.
        Currency share = RoundToCents(base * ratio) - distributed;
        distributed += share;
        sale->fNetAmount += share;
        target = sale;
      }
      if (target && amount != distributed) target->fNetAmount += amount - distributed;
    }
    running += amount;
    if (IsSaleLine(line->LineType)) {
      lastSale = line;
      salesSoFar.push_back(line);
    }
  }
  // Whatever still separates the stated TotalAmount from the lines' sum goes onto the last sale
  // line.
  if (TotalAmount != running && lastSale) lastSale->fNetAmount += TotalAmount - running;
}

}  // namespace vrtf
