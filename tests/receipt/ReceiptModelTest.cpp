/*
 * Exercises the receipt object model: how each line class derives the sign of its amount, what the
 * Build factories fill in, how descriptions and message values are normalised according to the
 * owning document's special-character support, and how custom attributes are matched by name.
 * Lines are created against a local kReceipt acting as owner; message lines may instead belong to
 * any kMessageLineOwner through CreateNF. Normalisation happens when a value is read, so changing
 * SetSupportSpecialChars after a value was set changes what later reads return.
 */
#include <gtest/gtest.h>

#include "base/VrError.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

// Builds a Currency from decimal text so expected amounts read as written.
Currency Money(const char* aText) { return Currency::Parse(aText); }

struct AmountCase {
  vrReceiptLineType type;
  bool freeOfCharge;
  const char* expected;  // the line's amount field holds 10
};

class LineAmountTest : public testing::TestWithParam<AmountCase> {};

// Sets the amount-bearing field of whichever class serves the line type.
void SetAmountFields(kReceiptLine& aLine, Currency aValue, bool aFreeOfCharge) {
  // The ifs are independent, so a class derived from several listed classes gets each matching
  // field set; a class matching none keeps its default amount.
  if (auto* p = dynamic_cast<kReceiptLineProductSale*>(&aLine)) { p->Amount = aValue; p->FreeOfCharge = aFreeOfCharge; }
  if (auto* v = dynamic_cast<kReceiptLineVoucherSale*>(&aLine)) { v->Price = aValue; v->FreeOfCharge = aFreeOfCharge; }
  if (auto* g = dynamic_cast<kReceiptLineGiftCardSale*>(&aLine)) { g->Price = aValue; g->FreeOfCharge = aFreeOfCharge; }
  if (auto* s = dynamic_cast<kReceiptLineSubtotal*>(&aLine)) s->Amount = aValue;
  if (auto* d = dynamic_cast<kReceiptLineDiscountAmount*>(&aLine)) d->Amount = aValue;
  if (auto* d = dynamic_cast<kReceiptLineDiscountPercentage*>(&aLine)) d->Amount = aValue;
  if (auto* c = dynamic_cast<kReceiptLineCollectAmount*>(&aLine)) c->Amount = aValue;
}

TEST_P(LineAmountTest, SignComesFromTheClass) {
  kReceipt receipt;
  // CreateReceiptLine chooses the class from the type; GetAmount then applies that class's sign,
  // so one stored 10 reads as 10, -10 or 0.
  auto line = CreateReceiptLine(GetParam().type, &receipt);
  SetAmountFields(*line, Money("10"), GetParam().freeOfCharge);
  EXPECT_EQ(line->LineType, GetParam().type);
  EXPECT_EQ(line->GetAmount(), Money(GetParam().expected));
}

// Sales, markups and collect amount keep the sign; returns, redeems and discounts negate it;
// FreeOfCharge forces 0; subtotal and text lines give 0 even though a subtotal's Amount holds 10.
INSTANTIATE_TEST_SUITE_P(EveryLineType, LineAmountTest, testing::Values(
    AmountCase{rlt_ProductSale, false, "10"}, AmountCase{rlt_ProductSale, true, "0"},
    AmountCase{rlt_ProductReturn, false, "-10"}, AmountCase{rlt_ProductReturn, true, "0"},
    AmountCase{rlt_WeightedProductSale, false, "10"}, AmountCase{rlt_WeightedProductSale, true, "0"},
    AmountCase{rlt_VoucherSale, false, "10"}, AmountCase{rlt_VoucherSale, true, "0"},
    AmountCase{rlt_VoucherRedeem, false, "-10"}, AmountCase{rlt_VoucherRedeem, true, "0"},
    AmountCase{rlt_GiftCardSale, false, "10"}, AmountCase{rlt_GiftCardSale, true, "0"},
    AmountCase{rlt_GiftCardRedeem, false, "-10"}, AmountCase{rlt_GiftCardRedeem, true, "0"},
    AmountCase{rlt_SubTotal, false, "0"}, AmountCase{rlt_Text, false, "0"},
    AmountCase{rlt_DiscountAmount, false, "-10"}, AmountCase{rlt_DiscountPercentage, false, "-10"},
    AmountCase{rlt_DiscountAmountOnSubtotal, false, "-10"}, AmountCase{rlt_DiscountPercentageOnSubTotal, false, "-10"},
    AmountCase{rlt_MarkupAmount, false, "10"}, AmountCase{rlt_MarkupPercentage, false, "10"},
    AmountCase{rlt_MarkupAmountOnSubtotal, false, "10"}, AmountCase{rlt_MarkupPercentageOnSubTotal, false, "10"},
    AmountCase{rlt_CollectAmount, false, "10"}),
    [](const auto& aInfo) { return krptUtil::EncodeLineType(aInfo.param.type) + (aInfo.param.freeOfCharge ? "FreeOfCharge" : ""); });

TEST(ReceiptLineTest, PlainLineHasNoAmount) {
  kReceipt receipt;
  // A bare kReceiptLine has no amount of its own; the message names its line type, which is
  // productsale by default.
  kReceiptLine line(&receipt);
  try {
    line.GetAmount();
    FAIL() << "no error";
  } catch (const VrError& e) {
    EXPECT_STREQ(e.what(), "GetAmount is not available on a plain receipt line (line type productsale)");
  }
}

TEST(ReceiptLineTest, BuildSetsTypeAndFieldsWithoutAddingToTheReceipt) {
  kReceipt receipt;
  // Build sets the owner from the receipt pointer but does not append the line to receipt.Lines;
  // the Attribute argument "A" still decodes to rla_Product.
  auto sale = kReceiptLineProductSale::Build(&receipt, "C1", "Shirt", Money("2"), "pc", "D", "A", Money("5"),
                                             Money("10"), "info", "V1");
  EXPECT_EQ(sale->LineType, rlt_ProductSale);
  EXPECT_EQ(sale->Owner(), &receipt);
  EXPECT_EQ(sale->Description.Stored(), "Shirt");
  EXPECT_EQ(sale->AdditionalInfo(), "info");
  EXPECT_EQ(sale->VoucherCode, "V1");
  EXPECT_FALSE(sale->FreeOfCharge);
  EXPECT_EQ(sale->Attribute, rla_Product);
  EXPECT_TRUE(receipt.Lines.empty());

  auto redeem = kReceiptLineGiftCardRedeem::Build(&receipt, "G", "Card", "D", "A", Money("25"), "mode", "i");
  EXPECT_EQ(redeem->LineType, rlt_GiftCardRedeem);
  EXPECT_EQ(redeem->TaxMode, "mode");
  // A redeem line negates its price: 25 gives -25.
  EXPECT_EQ(redeem->GetAmount(), Money("-25"));
  EXPECT_EQ(kReceiptLineGiftCardSale::Build(&receipt, "G", "Card", "D", "A", Money("1"), "")->LineType, rlt_GiftCardSale);
  auto discount = kReceiptLineDiscountAmount::Build(&receipt, "Promo", Money("2"), "R", "note", "");
  EXPECT_EQ(discount->LineType, rlt_DiscountAmount);
  EXPECT_EQ(discount->ReasonNote, "note");
  auto percentage = kReceiptLineDiscountPercentage::Build(&receipt, "Promo", Money("10"), Money("3"), "R", "", "");
  EXPECT_EQ(percentage->LineType, rlt_DiscountPercentage);
  EXPECT_EQ(percentage->Percentage, Money("10"));
  // The amount comes from the amount argument, not the percentage: 10 percent with amount 3 gives
  // -3.
  EXPECT_EQ(percentage->GetAmount(), Money("-3"));
}

TEST(ReceiptLineTest, DescriptionIsNormalisedUnlessTheReceiptSupportsSpecialChars) {
  kReceipt receipt;
  kReceiptLineText line(&receipt);
  // Stored() keeps the raw text; Get() normalises it while the receipt lacks special-character
  // support, here turning the accented letter into a blank and shortening "TOTALE" to "TOT.".
  line.Description.Set("Caffè TOTALE");
  EXPECT_EQ(line.Description.Get(), "Caff  TOT.");
  receipt.SetSupportSpecialChars(true);
  EXPECT_EQ(line.Description.Get(), "Caffè TOTALE");
  // Without an owner, the accented capital maps to a plain letter instead of a blank.
  kReceiptLineText orphan(nullptr);
  orphan.Description.Set("È");
  EXPECT_EQ(orphan.Description.Get(), "E");
}

TEST(CustomAttributesTest, NamesCompareWithoutCaseAndAnEmptyValueRemoves) {
  kReceipt receipt;
  kReceiptPaymentLine payment(&receipt);
  // Names match without case, setting an existing name replaces its value in place instead of
  // adding an entry, and an empty value removes the entry so Get returns empty.
  payment.SetCustomAttribute("Colour", "red");
  EXPECT_EQ(payment.GetCustomAttribute("colour"), "red");
  EXPECT_TRUE(payment.CustomAttributeExists("COLOUR"));
  payment.SetCustomAttribute("COLOUR", "blue");
  ASSERT_EQ(payment.CustomAttributes.Entries().size(), 1u);
  EXPECT_EQ(payment.GetCustomAttribute("Colour"), "blue");
  payment.SetCustomAttribute("colour", "");
  EXPECT_FALSE(payment.CustomAttributeExists("Colour"));
  EXPECT_EQ(payment.GetCustomAttribute("Colour"), "");
}

TEST(CustomAttributesTest, UnicodeNamesCompareWithoutCase) {
  kCustomAttributes attributes;
  // Case folding covers non-ASCII letters: Greek capitals match their lower-case forms.
  attributes.Set("ΧΡΩΜΑ", "κόκκινο");
  EXPECT_EQ(attributes.Get("χρωμα"), "κόκκινο");
}

TEST(CustomAttributesTest, ClearingRemovesDuplicatesAsWell) {
  kCustomAttributes attributes;
  // Append adds an entry even when the name exists; Set with an empty value then removes every
  // entry of that name, not just the first.
  attributes.Append("colour", "red");
  attributes.Append("colour", "red");
  attributes.Set("Colour", "");
  EXPECT_FALSE(attributes.Exists("colour"));
}

TEST(ReceiptMessageLineTest, OwnerOrNFOwnerAsTheFactoryChose) {
  kReceipt receipt;
  // Create sets Owner and leaves NFOwner null; a new message line starts in the lead section with
  // no alignment.
  auto line = kReceiptMessageTextLine::Create(&receipt);
  EXPECT_EQ(line->Owner(), &receipt);
  EXPECT_EQ(line->NFOwner(), nullptr);
  EXPECT_EQ(line->Section, rs_lead);
  EXPECT_EQ(line->Alignment, la_none);
}

// A stand-in print document: message lines ask their document about special characters.
class FakePrintDocument : public kMessageLineOwner {
 public:
  // Read each time a message line owned through CreateNF normalises its value.
  bool SupportSpecialChars() const override { return fSupport; }
  bool fSupport = false;
};

TEST(ReceiptMessageLineTest, TextValueAsksWhicheverDocumentOwnsIt) {
  kReceipt receipt;
  auto owned = kReceiptMessageTextLine::Create(&receipt);
  // Value() normalises at read time, so the same stored text reads back differently once the
  // receipt's flag changes.
  owned->SetValue("Perché");
  EXPECT_EQ(owned->Value(), "Perch ");
  receipt.SetSupportSpecialChars(true);
  EXPECT_EQ(owned->Value(), "Perché");

  FakePrintDocument document;
  // CreateNF sets only NFOwner and leaves Owner null; Value() then asks that document about
  // special characters.
  auto printed = kReceiptMessageTextLine::CreateNF(&document);
  printed->SetValue("Perché");
  EXPECT_EQ(printed->Owner(), nullptr);
  EXPECT_EQ(printed->Value(), "Perch ");
  document.fSupport = true;
  EXPECT_EQ(printed->Value(), "Perché");

  // Barcode data is never normalised.
  auto barcode = kReceiptMessageBarcodeLine::Create(&receipt);
  barcode->SetValue("é");
  receipt.SetSupportSpecialChars(false);
  EXPECT_EQ(barcode->Value(), "é");
}

}  // namespace
}  // namespace vrtf
