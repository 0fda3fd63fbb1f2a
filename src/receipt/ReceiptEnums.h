#pragma once
// Enumerations of the receipt model. Ordinals are significant: the receipt writer emits some of
// them as numbers and the effect set keeps one bit per effect in ordinal order.
//
// The enums are plain (unscoped) so that the values read as the receipt vocabulary everywhere
// (rlt_ProductSale, la_center, ...). Every value carries its own prefix, so nothing clashes inside
// namespace vrtf. The fixed underlying type keeps them small and forward-declarable.
#include <cstdint>
#include <initializer_list>

namespace vrtf {

enum vrReceiptType : std::uint8_t {
  rt_Sale,
  rt_Refund,
  rt_Void,
  rt_InvoiceSale,
  rt_InvoiceSaleFromReceipt
};

enum vrReceiptLineType : std::uint8_t {
  rlt_ProductSale,
  rlt_ProductReturn,
  rlt_WeightedProductSale,
  rlt_VoucherSale,
  rlt_VoucherRedeem,
  rlt_GiftCardSale,
  rlt_GiftCardRedeem,
  rlt_SubTotal,
  rlt_Text,
  rlt_DiscountAmount,
  rlt_DiscountPercentage,
  rlt_DiscountAmountOnSubtotal,
  rlt_DiscountPercentageOnSubTotal,
  rlt_MarkupAmount,
  rlt_MarkupPercentage,
  rlt_MarkupAmountOnSubtotal,
  rlt_MarkupPercentageOnSubTotal,
  rlt_CollectAmount
};

enum vrReceiptLineAttribute : std::uint8_t { rla_Product, rla_Service };

enum vrReceiptReferenceType : std::uint8_t {
  rrt_OriginalReceipt,
  rrt_EFTReceipt,
  rrt_NotAvailable,
  rrt_Empties
};

enum vrReceiptPaymentType : std::uint8_t {
  rpt_Cash,
  rpt_Cheque,
  rpt_CreditCard,
  rpt_DebitCard,
  rpt_Credit,
  rpt_CreditOnProducts,
  rpt_CreditOnServices,
  Rpt_GiftCard,
  Rpt_Voucher,
  Rpt_MealVoucher,
  Rpt_NHSCard,
  Rpt_Change
};

enum vrReceiptTaxType : std::uint8_t { tt_VAT, tt_SalesTax };

enum vrReceiptCustomerIdType : std::uint8_t { cid_NA, cid_Passport, cid_NationalId };

enum vrReceiptSection : std::uint8_t { rs_lead, rs_body, rs_trail };

enum vrReceiptMessageLineAlignment : std::uint8_t { la_none, la_right, la_center, la_left };

enum vrReceiptMessageBarcodeType : std::uint8_t {
  bt_EAN13,
  bt_EAN8,
  bt_CODE39,
  bt_CODE128,
  bt_QRCODE,
  bt_UPCA,
  bt_UPCE,
  bt_Interleaved2Of5
};

enum vrReceiptMessageLineEffect : std::uint8_t {
  le_bold,
  le_italic,
  le_underline,
  le_doubleheight,
  le_doublewidth,
  le_doublesize,
  le_invertcolors,
  le_condensed
};

enum vrReceiptMessageImageSource : std::uint8_t { is_Resource, is_FileSystem };

// Electronic journal vocabulary, shared with the fiscal device drivers.
enum vrEJReportType : std::uint8_t {
  ejrt_ZReport,
  ejrt_FiscalReceipt,
  ejrt_NonFiscalReceipt,
  ejrt_CreditNote,
  ejrt_Invoice
};

enum vrEJReportDestination : std::uint8_t { rd_Printer, rd_Memory };

enum vrEJFilesRequestType : std::uint8_t { ej_xml };

// A set of text effects: one bit per effect in ordinal order (le_bold is bit 0).
class vrReceiptMessageLineEffectSet {
 public:
  constexpr vrReceiptMessageLineEffectSet() = default;
  constexpr vrReceiptMessageLineEffectSet(std::initializer_list<vrReceiptMessageLineEffect> effects) {
    for (vrReceiptMessageLineEffect effect : effects) Include(effect);
  }

  constexpr bool Contains(vrReceiptMessageLineEffect effect) const { return (fBits & BitOf(effect)) != 0; }
  constexpr void Include(vrReceiptMessageLineEffect effect) { fBits |= BitOf(effect); }
  constexpr void Exclude(vrReceiptMessageLineEffect effect) {
    fBits &= static_cast<std::uint8_t>(~BitOf(effect));
  }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr std::uint8_t Bits() const { return fBits; }

  friend constexpr bool operator==(vrReceiptMessageLineEffectSet, vrReceiptMessageLineEffectSet) = default;

 private:
  static constexpr std::uint8_t BitOf(vrReceiptMessageLineEffect effect) {
    return static_cast<std::uint8_t>(1u << effect);
  }
  std::uint8_t fBits = 0;
};

}  // namespace vrtf
