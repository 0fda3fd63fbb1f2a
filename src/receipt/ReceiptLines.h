/*
 * Declares the class for each receipt line type, all deriving from kReceiptLine, which holds the
 * owning receipt and the net amounts that kReceipt::CalcLinesNetAmount fills. Each class answers
 * GetAmount with its signed effect on the receipt total, and the subclasses for returns, redeems
 * and markups reuse their base's fields and change only that sign. Descriptions are
 * kLineDescription objects bound to their line, so they can ask the line's receipt whether to
 * normalise text. Lines and descriptions cannot be copied, which keeps those back pointers valid;
 * lines are held through unique_ptr in kReceiptLines.
 */
#pragma once
// Sale lines of a receipt: one class per line type. Discount and markup amounts are stored as
// positive values; the class gives the sign of GetAmount.
#include <memory>
#include <string>
#include <vector>

#include "base/Currency.h"
#include "receipt/CustomAttributes.h"
#include "receipt/ReceiptEnums.h"

namespace vrtf {

// Forward declarations suffice: lines only hold pointers to their receipt and to each other.
class kReceipt;
class kReceiptLine;

// The description of a sale line. Get returns it unchanged when the line's receipt supports
// special characters and normalised otherwise (also when the line has no receipt); Stored is the
// text as it was set, which the writer stores.
class kLineDescription {
 public:
  // aLine is only read from Get, to reach the owning receipt; the copy operations are deleted so a
  // description cannot end up pointing at a line other than its own.
  explicit kLineDescription(const kReceiptLine* aLine) : fLine(aLine) {}
  kLineDescription(const kLineDescription&) = delete;
  kLineDescription& operator=(const kLineDescription&) = delete;

  std::string Get() const;
  const std::string& Stored() const { return fText; }
  void Set(std::string aText) { fText = std::move(aText); }

 private:
  const kReceiptLine* fLine;
  std::string fText;
};

// CustomAttributes are inherited from kCustomAttributeHolder; everything else a line of any type
// has is its owner, its LineType, AdditionalInfo and the three net amounts.
class kReceiptLine : public kCustomAttributeHolder {
 public:
  // The line does not add itself to the owner's Lines; whoever builds it sets LineType.
  explicit kReceiptLine(kReceipt* aOwner) : fOwner(aOwner) {}
  virtual ~kReceiptLine() = default;
  kReceiptLine(const kReceiptLine&) = delete;
  kReceiptLine& operator=(const kReceiptLine&) = delete;

  // May be null; descriptions then fall back to normalised text.
  kReceipt* Owner() const { return fOwner; }
  // The default rlt_ProductSale stays unless the creator overwrites it, and CalcLinesNetAmount and
  // the receipt writer go by this value, not by the dynamic class.
  vrReceiptLineType LineType = rlt_ProductSale;
  const std::string& AdditionalInfo() const { return fAdditionalInfo; }

  // Filled by kReceipt::CalcLinesNetAmount.
  Currency NetAmount() const { return fNetAmount; }
  // Net amount with item adjustments applied but no shares of subtotal adjustments.
  Currency NetAmountNoSubTotalDiscounts() const { return fNetAmountNoSubTotalDiscounts; }
  // After CalcLinesNetAmount this holds only the sum of the item adjustments applied to the line,
  // starting from zero, not the line amount.
  Currency TotalNoSubTotalDiscounts() const { return fTotalNoSubTotalDiscounts; }

  // The signed amount by which the line changes the receipt total. A plain kReceiptLine has no
  // amount: it raises an error instead.
  virtual Currency GetAmount() const;

 protected:
  std::string fAdditionalInfo;

 private:
  // Lets kReceipt::CalcLinesNetAmount write the three private net amounts that other code can only
  // read.
  friend class kReceipt;
  kReceipt* fOwner;
  Currency fNetAmount;
  Currency fNetAmountNoSubTotalDiscounts;
  Currency fTotalNoSubTotalDiscounts;
};

using kReceiptLines = std::vector<std::unique_ptr<kReceiptLine>>;

// A new line of the class that serves aLineType, with LineType set.
std::unique_ptr<kReceiptLine> CreateReceiptLine(vrReceiptLineType aLineType, kReceipt* aOwner);

// The product sale is also the base of the return and weighted classes, so a dynamic_cast to it,
// as TotalQuantity does, matches all three.
class kReceiptLineProductSale : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;
  static std::unique_ptr<kReceiptLineProductSale> Build(kReceipt* aReceipt, std::string aCode,
                                                        std::string aDescription, Currency aQuantity,
                                                        std::string aUOM, std::string aDepartment,
                                                        std::string aTaxCode, Currency aPrice, Currency aAmount,
                                                        std::string aAdditionalInfo, std::string aVoucherCode);

  std::string Code;
  // Bound to this line at construction; as lines cannot be copied or moved by assignment, the
  // pointer stays the line's own.
  kLineDescription Description{this};
  Currency Quantity;
  std::string UOM;
  std::string Department;
  std::string TaxCode;
  Currency Price;
  Currency Amount;
  bool FreeOfCharge = false;
  vrReceiptLineAttribute Attribute = rla_Product;
  std::string VoucherCode;

  // A free-of-charge line adds nothing to the total whatever Amount says; otherwise Amount is the
  // line total as stored.
  Currency GetAmount() const override { return FreeOfCharge ? Currency() : Amount; }
};

// Amount is stored positive and negated here, so a return of 5.00 lowers the receipt total by
// 5.00.
class kReceiptLineProductReturn : public kReceiptLineProductSale {
 public:
  using kReceiptLineProductSale::kReceiptLineProductSale;
  Currency GetAmount() const override { return FreeOfCharge ? Currency() : -Amount; }
};

// Inherits the product sale's GetAmount unchanged; Tare is carried data and does not enter the
// amount.
class kReceiptLineWeightedProductSale : public kReceiptLineProductSale {
 public:
  using kReceiptLineProductSale::kReceiptLineProductSale;
  Currency Tare;
};

// Counts as a sale line in CalcLinesNetAmount, so adjustments after it can land on it, and its
// amount is taken as stored with no free-of-charge case.
class kReceiptLineCollectAmount : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;

  kLineDescription Description{this};
  std::string Department;
  std::string TaxCode;
  Currency Amount;

  Currency GetAmount() const override { return Amount; }
};

class kReceiptLineVoucherSale : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;

  std::string Code;
  kLineDescription Description{this};
  Currency Price;
  std::string Department;
  std::string TaxCode;
  bool FreeOfCharge = false;

  Currency GetAmount() const override { return FreeOfCharge ? Currency() : Price; }
};

// Redeems reuse the voucher sale's fields and only turn Price negative.
class kReceiptLineVoucherRedeem : public kReceiptLineVoucherSale {
 public:
  using kReceiptLineVoucherSale::kReceiptLineVoucherSale;
  Currency GetAmount() const override { return FreeOfCharge ? Currency() : -Price; }
};

class kReceiptLineGiftCardSale : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;
  static std::unique_ptr<kReceiptLineGiftCardSale> Build(kReceipt* aReceipt, std::string aCode,
                                                         std::string aDescription, std::string aDepartment,
                                                         std::string aTaxCode, Currency aPrice,
                                                         std::string aAdditionalInfo);

  std::string Code;
  kLineDescription Description{this};
  Currency Price;
  std::string Department;
  std::string TaxCode;
  bool FreeOfCharge = false;
  std::string TaxMode;

  Currency GetAmount() const override { return FreeOfCharge ? Currency() : Price; }
};

class kReceiptLineGiftCardRedeem : public kReceiptLineGiftCardSale {
 public:
  using kReceiptLineGiftCardSale::kReceiptLineGiftCardSale;
  static std::unique_ptr<kReceiptLineGiftCardRedeem> Build(kReceipt* aReceipt, std::string aCode,
                                                           std::string aDescription, std::string aDepartment,
                                                           std::string aTaxCode, Currency aPrice,
                                                           std::string aTaxMode, std::string aAdditionalInfo);
  Currency GetAmount() const override { return FreeOfCharge ? Currency() : -Price; }
};

// Amount is carried data: GetAmount returns zero, so a subtotal line never moves the total and
// never takes a share of an adjustment.
class kReceiptLineSubtotal : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;
  Currency Amount;
  Currency GetAmount() const override { return Currency(); }
};

// Gives zero like the subtotal, so text lines only sit between sale lines.
class kReceiptLineText : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;

  kLineDescription Description{this};
  Currency GetAmount() const override { return Currency(); }
};

// Amount is positive; the minus sign comes from this class, and from the markup subclasses
// dropping it.
class kReceiptLineDiscountAmount : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;
  static std::unique_ptr<kReceiptLineDiscountAmount> Build(kReceipt* aReceipt, std::string aDescription,
                                                           Currency aAmount, std::string aReasonCode,
                                                           std::string aReasonNote, std::string aAdditionalInfo);

  kLineDescription Description{this};
  Currency Amount;
  std::string ReasonCode;
  std::string ReasonNote;

  Currency GetAmount() const override { return -Amount; }
};

// Amount is the money amount the caller worked out; Percentage is informative only.
class kReceiptLineDiscountPercentage : public kReceiptLine {
 public:
  using kReceiptLine::kReceiptLine;
  static std::unique_ptr<kReceiptLineDiscountPercentage> Build(kReceipt* aReceipt, std::string aDescription,
                                                               Currency aPercentage, Currency aAmount,
                                                               std::string aReasonCode, std::string aReasonNote,
                                                               std::string aAdditionalInfo);

  kLineDescription Description{this};
  Currency Percentage;
  Currency Amount;
  std::string ReasonCode;
  std::string ReasonNote;

  Currency GetAmount() const override { return -Amount; }
};

// No behaviour of its own: it differs from the item discount only by its LineType, which makes
// CalcLinesNetAmount spread it over earlier sales instead of the nearest one.
class kReceiptLineDiscountAmountOnSubTotal : public kReceiptLineDiscountAmount {
 public:
  using kReceiptLineDiscountAmount::kReceiptLineDiscountAmount;
};

class kReceiptLineDiscountPercentageOnSubTotal : public kReceiptLineDiscountPercentage {
 public:
  using kReceiptLineDiscountPercentage::kReceiptLineDiscountPercentage;
};

// Derives from the discount to share its fields, so a dynamic_cast to the discount class also
// matches markups; only the sign of GetAmount and LineType tell them apart.
class kReceiptLineMarkupAmount : public kReceiptLineDiscountAmount {
 public:
  using kReceiptLineDiscountAmount::kReceiptLineDiscountAmount;
  Currency GetAmount() const override { return Amount; }
};

class kReceiptLineMarkupPercentage : public kReceiptLineDiscountPercentage {
 public:
  using kReceiptLineDiscountPercentage::kReceiptLineDiscountPercentage;
  Currency GetAmount() const override { return Amount; }
};

// A markup on the subtotal sits under the subtotal discount class, so it shares that class's
// fields and is told apart by its positive GetAmount and its LineType.
class kReceiptLineMarkupAmountOnSubTotal : public kReceiptLineDiscountAmountOnSubTotal {
 public:
  using kReceiptLineDiscountAmountOnSubTotal::kReceiptLineDiscountAmountOnSubTotal;
  Currency GetAmount() const override { return Amount; }
};

class kReceiptLineMarkupPercentageOnSubTotal : public kReceiptLineDiscountPercentageOnSubTotal {
 public:
  using kReceiptLineDiscountPercentageOnSubTotal::kReceiptLineDiscountPercentageOnSubTotal;
  Currency GetAmount() const override { return Amount; }
};

}  // namespace vrtf
