/*
 * Implements the sale-line side of the receipt model: the base GetAmount that refuses to answer,
 * the description getter that asks the owning receipt whether to normalise, a factory that maps
 * each line type to its class, and Build helpers that fill common line kinds in one call. Lines
 * made here point at their receipt but nothing here appends them to its Lines. Both the factory
 * and the Build helpers set LineType themselves, because the constructor leaves the default
 * rlt_ProductSale and CalcLinesNetAmount sorts lines by LineType, not by class.
 */
#include "receipt/ReceiptLines.h"

#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {

// Every class CreateReceiptLine makes overrides this, so only a line built directly as a plain
// kReceiptLine gets here; the VrError then escapes GetCalculatedAmount and CalcLinesNetAmount,
// which call GetAmount on every line.
Currency kReceiptLine::GetAmount() const {
  throw VrError("GetAmount is not available on a plain receipt line (line type " +
                krptUtil::EncodeLineType(LineType) + ")");
}

// The owner is looked up on each call, so turning SupportSpecialChars on after reading the receipt
// changes every description at once; a line with a null owner always gets the normalised text.
std::string kLineDescription::Get() const {
  const kReceipt* owner = fLine->Owner();
  if (owner && owner->SupportSpecialChars()) return fText;
  return tVR_XMLUtils::NormalizeText(fText);
}

// The switch has a case for each of the 18 enumerators; only a value outside them, cast from an
// integer, leaves line null, e.g. 18 gives the error "LineType 18 is invalid".
std::unique_ptr<kReceiptLine> CreateReceiptLine(vrReceiptLineType aLineType, kReceipt* aOwner) {
  std::unique_ptr<kReceiptLine> line;
  switch (aLineType) {
    case rlt_ProductSale: line = std::make_unique<kReceiptLineProductSale>(aOwner); break;
    case rlt_ProductReturn: line = std::make_unique<kReceiptLineProductReturn>(aOwner); break;
    case rlt_WeightedProductSale: line = std::make_unique<kReceiptLineWeightedProductSale>(aOwner); break;
    case rlt_VoucherSale: line = std::make_unique<kReceiptLineVoucherSale>(aOwner); break;
    case rlt_VoucherRedeem: line = std::make_unique<kReceiptLineVoucherRedeem>(aOwner); break;
    case rlt_GiftCardSale: line = std::make_unique<kReceiptLineGiftCardSale>(aOwner); break;
    case rlt_GiftCardRedeem: line = std::make_unique<kReceiptLineGiftCardRedeem>(aOwner); break;
    case rlt_SubTotal: line = std::make_unique<kReceiptLineSubtotal>(aOwner); break;
    case rlt_Text: line = std::make_unique<kReceiptLineText>(aOwner); break;
    case rlt_DiscountAmount: line = std::make_unique<kReceiptLineDiscountAmount>(aOwner); break;
    case rlt_DiscountPercentage: line = std::make_unique<kReceiptLineDiscountPercentage>(aOwner); break;
    case rlt_DiscountAmountOnSubtotal: line = std::make_unique<kReceiptLineDiscountAmountOnSubTotal>(aOwner); break;
    case rlt_DiscountPercentageOnSubTotal:
      line = std::make_unique<kReceiptLineDiscountPercentageOnSubTotal>(aOwner);
      break;
    case rlt_MarkupAmount: line = std::make_unique<kReceiptLineMarkupAmount>(aOwner); break;
    case rlt_MarkupPercentage: line = std::make_unique<kReceiptLineMarkupPercentage>(aOwner); break;
    case rlt_MarkupAmountOnSubtotal: line = std::make_unique<kReceiptLineMarkupAmountOnSubTotal>(aOwner); break;
    case rlt_MarkupPercentageOnSubTotal:
      line = std::make_unique<kReceiptLineMarkupPercentageOnSubTotal>(aOwner);
      break;
    case rlt_CollectAmount: line = std::make_unique<kReceiptLineCollectAmount>(aOwner); break;
  }
  if (!line) throw VrError("LineType " + std::to_string(static_cast<int>(aLineType)) + " is invalid");
  // Several classes serve two types (a subtotal discount class is also a discount class), so the
  // type passed in is kept rather than one taken from the class.
  line->LineType = aLineType;
  return line;
}

// FreeOfCharge stays false and Attribute stays rla_Product; Amount is stored as given and is what
// GetAmount returns, so for a sale it should already be the line total.
std::unique_ptr<kReceiptLineProductSale> kReceiptLineProductSale::Build(
    kReceipt* aReceipt, std::string aCode, std::string aDescription, Currency aQuantity, std::string aUOM,
    std::string aDepartment, std::string aTaxCode, Currency aPrice, Currency aAmount, std::string aAdditionalInfo,
    std::string aVoucherCode) {
  auto line = std::make_unique<kReceiptLineProductSale>(aReceipt);
  line->LineType = rlt_ProductSale;
  line->Code = std::move(aCode);
  line->Description.Set(std::move(aDescription));
  line->Quantity = aQuantity;
  line->UOM = std::move(aUOM);
  line->Department = std::move(aDepartment);
  line->TaxCode = std::move(aTaxCode);
  line->Price = aPrice;
  line->Amount = aAmount;
  line->fAdditionalInfo = std::move(aAdditionalInfo);
  line->VoucherCode = std::move(aVoucherCode);
  return line;
}

// There is no quantity or amount here: GetAmount of a gift card sale returns Price, so aPrice is
// the money the line adds to the receipt.
std::unique_ptr<kReceiptLineGiftCardSale> kReceiptLineGiftCardSale::Build(kReceipt* aReceipt, std::string aCode,
                                                                          std::string aDescription,
                                                                          std::string aDepartment,
                                                                          std::string aTaxCode, Currency aPrice,
                                                                          std::string aAdditionalInfo) {
  auto line = std::make_unique<kReceiptLineGiftCardSale>(aReceipt);
  line->LineType = rlt_GiftCardSale;
  line->Code = std::move(aCode);
  line->Description.Set(std::move(aDescription));
  line->Department = std::move(aDepartment);
  line->TaxCode = std::move(aTaxCode);
  line->Price = aPrice;
  line->fAdditionalInfo = std::move(aAdditionalInfo);
  return line;
}

// The redeem line negates Price in GetAmount, so aPrice is passed as a positive value; TaxMode is
// the one field this helper sets that the sale helper does not.
std::unique_ptr<kReceiptLineGiftCardRedeem> kReceiptLineGiftCardRedeem::Build(
    kReceipt* aReceipt, std::string aCode, std::string aDescription, std::string aDepartment, std::string aTaxCode,
    Currency aPrice, std::string aTaxMode, std::string aAdditionalInfo) {
  auto line = std::make_unique<kReceiptLineGiftCardRedeem>(aReceipt);
  line->LineType = rlt_GiftCardRedeem;
  line->Code = std::move(aCode);
  line->Description.Set(std::move(aDescription));
  line->Department = std::move(aDepartment);
  line->TaxCode = std::move(aTaxCode);
  line->Price = aPrice;
  line->TaxMode = std::move(aTaxMode);
  line->fAdditionalInfo = std::move(aAdditionalInfo);
  return line;
}

// LineType is fixed to rlt_DiscountAmount, so this helper never makes a markup or a subtotal
// discount. Example: aAmount 2.50 gives GetAmount -2.50, which CalcLinesNetAmount adds to the
// nearest earlier sale line.
std::unique_ptr<kReceiptLineDiscountAmount> kReceiptLineDiscountAmount::Build(kReceipt* aReceipt,
                                                                              std::string aDescription,
                                                                              Currency aAmount,
                                                                              std::string aReasonCode,
                                                                              std::string aReasonNote,
                                                                              std::string aAdditionalInfo) {
  auto line = std::make_unique<kReceiptLineDiscountAmount>(aReceipt);
  line->LineType = rlt_DiscountAmount;
  line->Description.Set(std::move(aDescription));
  line->Amount = aAmount;
  line->ReasonCode = std::move(aReasonCode);
  line->ReasonNote = std::move(aReasonNote);
  line->fAdditionalInfo = std::move(aAdditionalInfo);
  return line;
}

// aPercentage is only stored; the caller works out aAmount itself, e.g. 10 on a 25.00 line means
// passing 2.50, and GetAmount then returns -2.50.
std::unique_ptr<kReceiptLineDiscountPercentage> kReceiptLineDiscountPercentage::Build(
    kReceipt* aReceipt, std::string aDescription, Currency aPercentage, Currency aAmount, std::string aReasonCode,
    std::string aReasonNote, std::string aAdditionalInfo) {
  auto line = std::make_unique<kReceiptLineDiscountPercentage>(aReceipt);
  line->LineType = rlt_DiscountPercentage;
  line->Description.Set(std::move(aDescription));
  line->Percentage = aPercentage;
  line->Amount = aAmount;
  line->ReasonCode = std::move(aReasonCode);
  line->ReasonNote = std::move(aReasonNote);
  line->fAdditionalInfo = std::move(aAdditionalInfo);
  return line;
}

}  // namespace vrtf
