/*
 * Checks the text codes of the receipt enumerations in krptUtil. Each Decode function maps a code,
 * matched without regard to case, to an enum member, and each Encode function writes a member's
 * code back. Decoding rows and failure rows run through parameterised tables whose rows wrap every
 * decoder as a function from text to ordinal, so one test body serves all enums. Failures are
 * expected as VrError with the lower-cased input in the message. Round-trip tests walk each enum
 * by ordinal from zero up to its member count, and the effect tests cover the comma-separated
 * effect set and its bit layout.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/VrError.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using namespace krptUtil;

// Every decoder seen through one signature, so that one table covers them all.
using Decoder = std::function<int(std::string_view)>;
// Turns a decoder given as a non-type template argument into a Decoder; the cast to int lets rows
// of different enum types share the int expected field and one EXPECT_EQ.
template <auto Decode>
Decoder AsOrdinal() {
  return [](std::string_view text) { return static_cast<int>(Decode(text)); };
}

// One decoding row; name becomes the gtest case name, so it must be a valid identifier and unique
// within the suite.
struct DecodeCase {
  const char* name;
  Decoder decode;
  std::string text;
  int expected;
};

class ReceiptCodesDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(ReceiptCodesDecodeTest, DecodesToMember) {
  const DecodeCase& c = GetParam();
  // The text is printed in brackets so that leading or trailing blanks and empty inputs are
  // visible on failure.
  EXPECT_EQ(c.decode(c.text), c.expected) << "text: [" << c.text << "]";
}

// Besides matching codes in any case, the rows pin down fallbacks instead of errors: unknown,
// empty or numeric attribute text gives rla_Service, unknown or empty reference text gives
// rrt_OriginalReceipt, empty customer id text gives cid_NA and empty image source text gives
// is_FileSystem.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReceiptCodesDecodeTest,
    testing::Values(
        DecodeCase{"ReceiptTypeAnyCase", AsOrdinal<DecodeReceiptType>(), "Refund", rt_Refund},
        DecodeCase{"ReceiptTypeLong", AsOrdinal<DecodeReceiptType>(), "INVOICESALEFROMRECEIPT", rt_InvoiceSaleFromReceipt},
        DecodeCase{"LineType", AsOrdinal<DecodeLineType>(), "ProductSale", rlt_ProductSale},
        DecodeCase{"LineTypeLast", AsOrdinal<DecodeLineType>(), "collectamount", rlt_CollectAmount},
        // U+212A KELVIN SIGN lower-cases to an ASCII k: lower-casing is Unicode, not ASCII only.
        DecodeCase{"LineTypeUnicodeLowerCase", AsOrdinal<DecodeLineType>(), "MAR\u212AUPAMOUNT", rlt_MarkupAmount},
        DecodeCase{"AttributeProduct", AsOrdinal<DecodeLineAttribute>(), "PRODUCT", rla_Product},
        DecodeCase{"AttributeService", AsOrdinal<DecodeLineAttribute>(), "service", rla_Service},
        DecodeCase{"AttributeUnknownIsService", AsOrdinal<DecodeLineAttribute>(), "goods", rla_Service},
        DecodeCase{"AttributeEmptyIsService", AsOrdinal<DecodeLineAttribute>(), "", rla_Service},
        DecodeCase{"AttributeOrdinalIsService", AsOrdinal<DecodeLineAttribute>(), "0", rla_Service},
        DecodeCase{"ReferenceEft", AsOrdinal<DecodeReferenceType>(), "EFTReceipt", rrt_EFTReceipt},
        DecodeCase{"ReferenceEmpties", AsOrdinal<DecodeReferenceType>(), "empties", rrt_Empties},
        DecodeCase{"ReferenceNotAvailable", AsOrdinal<DecodeReferenceType>(), "NotAvailable", rrt_NotAvailable},
        DecodeCase{"ReferenceEmptyIsOriginal", AsOrdinal<DecodeReferenceType>(), "", rrt_OriginalReceipt},
        DecodeCase{"ReferenceUnknownIsOriginal", AsOrdinal<DecodeReferenceType>(), "whatever", rrt_OriginalReceipt},
        DecodeCase{"PaymentCreditCard", AsOrdinal<DecodePaymentType>(), "CreditCard", rpt_CreditCard},
        DecodeCase{"PaymentChange", AsOrdinal<DecodePaymentType>(), "change", Rpt_Change},
        DecodeCase{"TaxVat", AsOrdinal<DecodeTaxType>(), "vat", tt_VAT},
        DecodeCase{"TaxSalesTax", AsOrdinal<DecodeTaxType>(), "SALESTAX", tt_SalesTax},
        DecodeCase{"CustomerIdEmptyIsNA", AsOrdinal<DecodeCustomerIdType>(), "", cid_NA},
        DecodeCase{"CustomerIdNA", AsOrdinal<DecodeCustomerIdType>(), "NA", cid_NA},
        DecodeCase{"CustomerIdPassport", AsOrdinal<DecodeCustomerIdType>(), "Passport", cid_Passport},
        DecodeCase{"AlignmentCenter", AsOrdinal<DecodeAlignment>(), "Center", la_center},
        DecodeCase{"BarcodeQr", AsOrdinal<DecodeBarcodeType>(), "QRCode", bt_QRCODE},
        DecodeCase{"BarcodeInterleaved", AsOrdinal<DecodeBarcodeType>(), "interleaved2of5", bt_Interleaved2Of5},
        DecodeCase{"EffectCondensed", AsOrdinal<DecodeEffect>(), "Condensed", le_condensed},
        DecodeCase{"ImageEmptyIsFileSystem", AsOrdinal<DecodeImageSource>(), "", is_FileSystem},
        DecodeCase{"ImageResource", AsOrdinal<DecodeImageSource>(), "Resource", is_Resource},
        DecodeCase{"EJCreditNote", AsOrdinal<DecodeEJReportType>(), "CreditNote", ejrt_CreditNote},
        DecodeCase{"EJInvoice", AsOrdinal<DecodeEJReportType>(), "invoice", ejrt_Invoice},
        DecodeCase{"EJMemory", AsOrdinal<DecodeEJReportDestination>(), "Memory", rd_Memory},
        DecodeCase{"EJXml", AsOrdinal<DecodeEJRequestType>(), "XML", ej_xml}),
    [](const testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

// One failure row; message is the exact text expected from VrError::what().
struct FailureCase {
  const char* name;
  Decoder decode;
  std::string text;
  std::string message;
};

class ReceiptCodesFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ReceiptCodesFailureTest, RaisesMessageWithLowerCasedText) {
  const FailureCase& c = GetParam();
  // Passes only if decode throws VrError: a normal return reaches FAIL(), and an exception of
  // another type escapes the catch and is reported by gtest as a failure.
  try {
    c.decode(c.text);
    FAIL() << "no error for [" << c.text << "]";
  } catch (const VrError& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
}

// Messages hold the lower-cased text untrimmed: " Cash" keeps its blank, so two blanks follow the
// type name, as they do for empty text; non-ASCII capitals are lower-cased too. The effects row
// shows that DecodeEffects splits at commas without trimming, so " italic" is decoded as one
// unknown effect. Some prefixes differ from the function names, such as "Image Source" and
// "ReportType".
INSTANTIATE_TEST_SUITE_P(
    Codes, ReceiptCodesFailureTest,
    testing::Values(
        FailureCase{"ReceiptType", AsOrdinal<DecodeReceiptType>(), "Layaway", "ReceiptType layaway is invalid"},
        FailureCase{"LineType", AsOrdinal<DecodeLineType>(), "Foo", "LineType foo is invalid"},
        FailureCase{"LineTypeNonAscii", AsOrdinal<DecodeLineType>(), "ÄRGER", "LineType ärger is invalid"},
        FailureCase{"PaymentTypeKeepsBlanks", AsOrdinal<DecodePaymentType>(), " Cash", "PaymentType  cash is invalid"},
        FailureCase{"TaxType", AsOrdinal<DecodeTaxType>(), "GST", "TaxType gst is invalid"},
        FailureCase{"CustomerIdType", AsOrdinal<DecodeCustomerIdType>(), "Licence", "CustomerIdType licence is invalid"},
        FailureCase{"AlignmentEmpty", AsOrdinal<DecodeAlignment>(), "", "Alignment  is invalid"},
        FailureCase{"AlignmentNone", AsOrdinal<DecodeAlignment>(), "None", "Alignment none is invalid"},
        FailureCase{"BarcodeType", AsOrdinal<DecodeBarcodeType>(), "PDF417", "BarcodeType pdf417 is invalid"},
        FailureCase{"Effect", AsOrdinal<DecodeEffect>(), "Blink", "Effect blink is invalid"},
        FailureCase{"EffectsBlankAfterComma", [](std::string_view effects) { return static_cast<int>(DecodeEffects(effects).Bits()); },
                    "bold, italic", "Effect  italic is invalid"},
        FailureCase{"ImageSource", AsOrdinal<DecodeImageSource>(), "URL", "Image Source url is invalid"},
        FailureCase{"EJReportType", AsOrdinal<DecodeEJReportType>(), "XReport", "ReportType xreport is invalid"},
        FailureCase{"EJReportDestination", AsOrdinal<DecodeEJReportDestination>(), "Screen",
                    "ReportDestination screen is invalid"},
        FailureCase{"EJRequestType", AsOrdinal<DecodeEJRequestType>(), "JSON", "RequestType json is invalid"},
        // The text goes into the message as it is, even when it looks like a placeholder.
        FailureCase{"PlaceholderInText", AsOrdinal<DecodeTaxType>(), "%S", "TaxType %s is invalid"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// Written codes, where their case differs from the decoded one or from the member name.
TEST(ReceiptCodesEncodeTest, WritesExactCodes) {
  // Written case varies per enum: some codes keep mixed case (Refund, VAT, EFTReceipt), others are
  // lower case (discountpercentageonsubtotal, code128), and cid_NA and la_none write an empty
  // string.
  EXPECT_EQ(EncodeReceiptType(rt_Refund), "Refund");
  EXPECT_EQ(EncodeReceiptType(rt_InvoiceSaleFromReceipt), "InvoiceSaleFromReceipt");
  EXPECT_EQ(EncodeLineType(rlt_DiscountPercentageOnSubTotal), "discountpercentageonsubtotal");
  EXPECT_EQ(EncodeReferenceType(rrt_EFTReceipt), "EFTReceipt");
  EXPECT_EQ(EncodePaymentType(Rpt_MealVoucher), "mealvoucher");
  EXPECT_EQ(EncodeTaxType(tt_VAT), "VAT");
  EXPECT_EQ(EncodeCustomerIdType(cid_NA), "");
  EXPECT_EQ(EncodeAlignment(la_none), "");
  EXPECT_EQ(EncodeBarcodeType(bt_CODE128), "code128");
  EXPECT_EQ(EncodeEffect(le_doublesize), "doublesize");
  EXPECT_EQ(EncodeImageSource(is_FileSystem), "filesystem");
}

TEST(ReceiptCodesEncodeTest, OutOfRangeValueFailsInsteadOfReadingPastTheTable) {
  // 18 is the line-type count used by the round-trip test, so it is one past the last ordinal; 200
  // is far past the eight effects. Both must throw VrError rather than index the code table.
  EXPECT_THROW(EncodeLineType(static_cast<vrReceiptLineType>(18)), VrError);
  EXPECT_THROW(EncodeEffect(static_cast<vrReceiptMessageLineEffect>(200)), VrError);
}

// What is written reads back as the same member, for every member but la_none, which has no code.
template <typename Enum>
void ExpectRoundTrip(std::string (*encode)(Enum), Enum (*decode)(std::string_view), int count) {
  // Assumes the enum is dense from 0 to count - 1; the written code is printed next to the ordinal
  // so a wrong table entry shows up directly.
  for (int i = 0; i < count; ++i) {
    Enum value = static_cast<Enum>(i);
    EXPECT_EQ(decode(encode(value)), value) << "ordinal " << i << " code " << encode(value);
  }
}

TEST(ReceiptCodesEncodeTest, EveryWrittenCodeReadsBack) {
  // Each count is the number of members of that enum; a member added to an enum stays untested
  // until its count here grows.
  ExpectRoundTrip(EncodeReceiptType, DecodeReceiptType, 5);
  ExpectRoundTrip(EncodeLineType, DecodeLineType, 18);
  ExpectRoundTrip(EncodeReferenceType, DecodeReferenceType, 4);
  ExpectRoundTrip(EncodePaymentType, DecodePaymentType, 12);
  ExpectRoundTrip(EncodeTaxType, DecodeTaxType, 2);
  ExpectRoundTrip(EncodeCustomerIdType, DecodeCustomerIdType, 3);
  ExpectRoundTrip(EncodeBarcodeType, DecodeBarcodeType, 8);
  ExpectRoundTrip(EncodeEffect, DecodeEffect, 8);
  ExpectRoundTrip(EncodeImageSource, DecodeImageSource, 2);
  // Alignment is checked member by member because la_none encodes to an empty string, which
  // DecodeAlignment rejects.
  for (vrReceiptMessageLineAlignment value : {la_right, la_center, la_left})
    EXPECT_EQ(DecodeAlignment(EncodeAlignment(value)), value);
}

struct EffectsCase {
  std::string text;
  vrReceiptMessageLineEffectSet expected;
};

TEST(ReceiptCodesEffectsTest, DecodesFieldsUpToTheFirstEmptyOne) {
  // Decoding stops at the first empty field: "bold,,italic" yields only bold and ",bold" yields
  // nothing, while a trailing comma is harmless. The last row shows that text order and repeats do
  // not matter, since the result is a set.
  const EffectsCase cases[] = {
      {"", {}},
      {"bold,italic", {le_bold, le_italic}},
      {"Bold,UNDERLINE", {le_bold, le_underline}},
      {"bold,,italic", {le_bold}},
      {",bold", {}},
      {"bold,", {le_bold}},
      {"condensed,bold,condensed", {le_bold, le_condensed}},
  };
  for (const EffectsCase& c : cases) EXPECT_EQ(DecodeEffects(c.text), c.expected) << "[" << c.text << "]";
}

TEST(ReceiptCodesEffectsTest, EncodesInOrdinalOrder) {
  EXPECT_EQ(EncodeEffects({}), "");
  // Output follows ordinal order, not the order given: invertcolors is listed first but written
  // after bold.
  EXPECT_EQ(EncodeEffects({le_invertcolors, le_bold}), "bold,invertcolors");
  vrReceiptMessageLineEffectSet all;
  // Includes ordinals 0 to 7, every effect, so the encoded text lists all eight codes and decodes
  // back to the same set.
  for (int i = 0; i < 8; ++i) all.Include(static_cast<vrReceiptMessageLineEffect>(i));
  EXPECT_EQ(EncodeEffects(all), "bold,italic,underline,doubleheight,doublewidth,doublesize,invertcolors,condensed");
  EXPECT_EQ(DecodeEffects(EncodeEffects(all)), all);
}

TEST(ReceiptCodesEffectsTest, SetKeepsOneBitPerEffectInOrdinalOrder) {
  // Bit i stands for the effect with ordinal i: bold is ordinal 0, so 1 << 0 = 0x01; invertcolors
  // is seventh in the encoded order, ordinal 6, so 1 << 6 = 0x40.
  EXPECT_EQ(vrReceiptMessageLineEffectSet({le_bold}).Bits(), 0x01);
  EXPECT_EQ(vrReceiptMessageLineEffectSet({le_invertcolors}).Bits(), 0x40);
}

}  // namespace
}  // namespace vrtf
