/*
 * Drives kReceipt::Deserialize over XML text parsed through ParseXmlDocument, checking where the
 * Receipt element may sit, which fields fall back to defaults or to other element names, how
 * lines, taxes, payments and message lines are created from element names, and the exact VrError
 * text for each kind of bad input. The Lines, Taxes and Payments elements are required, so most
 * inputs append kLists. An error thrown mid-read leaves what was read so far in the receipt. The
 * last tests push very large and very deeply nested input through the same path.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "receipt/Receipt.h"

namespace vrtf {
namespace {

// The three list elements each receipt must contain; reading fails if any is missing.
const std::string kLists = "<Lines/><Taxes/><Payments/>";

// Wraps children in a Receipt root with a valid Type, since a missing or unknown type is an error.
std::string ReceiptWith(const std::string& aChildren) { return "<Receipt><Type>Sale</Type>" + aChildren + "</Receipt>"; }

// Reads the text into aReceipt; the receipt keeps what was read before an error.
void Read(const std::string& aXml, kReceipt& aReceipt) {
  pugi::xml_document document;
  ParseXmlDocument(aXml, document);
  aReceipt.Deserialize(document);
}

// Returns the VrError message, or a marker when reading succeeds, so every test compares one
// string; other exception types propagate.
std::string ReadError(const std::string& aXml) {
  kReceipt receipt;
  try {
    Read(aXml, receipt);
  } catch (const VrError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ReceiptReaderTest, ReceiptIsTheRootOrItsReceiptChild) {
  const std::string body = "<Number>42</Number>" + kLists;
  // Receipt is found as the root or as a child of the root, even after other children.
  for (const std::string& xml : {ReceiptWith(body), "<Request><Other/>" + ReceiptWith(body) + "</Request>"}) {
    kReceipt receipt;
    Read(xml, receipt);
    EXPECT_EQ(receipt.ReceiptNumber, "42") << xml;
  }
  // The name must match exactly: a lower-case receipt element is rejected whether root or child,
  // unlike line element names.
  EXPECT_EQ(ReadError("<receipt><Type>Sale</Type>" + kLists + "</receipt>"), "Receipt node not found");
  EXPECT_EQ(ReadError("<Request><receipt/></Request>"), "Receipt node not found");
}

TEST(ReceiptReaderTest, DefaultsAndFallBacks) {
  kReceipt receipt;
  // Only DateTime is given: BusinessDate copies it, Layout takes its default with DefaultLayout
  // set, an empty CustomerZIPCode gives way to CustomerZipCode, CustomerIdEmail is taken over
  // CustomerEmail, and the date of birth keeps only its leading date and ignores the text after
  // it.
  Read(ReceiptWith("<DateTime>2024-03-05T14:07:09</DateTime><CustomerZIPCode></CustomerZIPCode>"
                   "<CustomerZipCode>12345</CustomerZipCode><CustomerIdEmail>a@b.c</CustomerIdEmail>"
                   "<CustomerEmail>x@y.z</CustomerEmail><CustomerDateOfBirth>1980-01-31 and more</CustomerDateOfBirth>" +
                   kLists),
       receipt);
  EXPECT_EQ(receipt.Layout, "DocumentLayout");
  EXPECT_TRUE(receipt.DefaultLayout);
  EXPECT_EQ(receipt.ReceiptDateTime, EncodeDateTime({2024, 3, 5, 14, 7, 9, 0}));
  EXPECT_EQ(receipt.BusinessDate, receipt.ReceiptDateTime);
  EXPECT_EQ(receipt.CustomerZipCode, "12345");
  EXPECT_EQ(receipt.CustomerEmail, "a@b.c");
  EXPECT_EQ(receipt.CustomerDateOfBirth, EncodeDate(1980, 1, 31));
  EXPECT_EQ(receipt.CustomerIdType, cid_NA);
  EXPECT_TRUE(receipt.PrintReceipt);
  EXPECT_FALSE(receipt.IsReprint);
  // An absent InvoiceDateTime stays 0 and an absent References leaves a default vrOriginalReceipt.
  EXPECT_EQ(receipt.InvoiceDateTime, 0);
  EXPECT_EQ(receipt.OriginalReceipt, vrOriginalReceipt());
}

TEST(ReceiptReaderTest, GivenValuesWin) {
  kReceipt receipt;
  // Given values take precedence: a non-empty CustomerZIPCode beats CustomerZipCode, an explicit
  // BusinessDate is kept, and Layout clears DefaultLayout. ExternalReference inside
  // OriginalReceipt is not read, and every child of Headers becomes a header whatever its name.
  Read(ReceiptWith("<Layout>Mine</Layout><BusinessDate>2024-03-04T00:00:00</BusinessDate>"
                   "<DateTime>2024-03-05T14:07:09</DateTime><CustomerZIPCode>999</CustomerZIPCode>"
                   "<CustomerZipCode>12345</CustomerZipCode><PrintReceipt>False</PrintReceipt>"
                   "<References><OriginalReceipt><ReceiptNumber>7</ReceiptNumber><ReferenceType>EMPTIES</ReferenceType>"
                   "<ExcludeFPCheck>True</ExcludeFPCheck><ExternalReference>ignored</ExternalReference>"
                   "</OriginalReceipt></References><Headers><HeaderLine>one</HeaderLine><Any>two</Any></Headers>" +
                   kLists),
       receipt);
  EXPECT_EQ(receipt.Layout, "Mine");
  EXPECT_FALSE(receipt.DefaultLayout);
  EXPECT_EQ(receipt.BusinessDate, EncodeDate(2024, 3, 4));
  EXPECT_EQ(receipt.CustomerZipCode, "999");
  EXPECT_FALSE(receipt.PrintReceipt);
  EXPECT_EQ(receipt.OriginalReceipt.ReceiptNumber, "7");
  EXPECT_EQ(receipt.OriginalReceipt.ReferenceType, rrt_Empties);
  EXPECT_TRUE(receipt.OriginalReceipt.ExcludeFPCheck);
  EXPECT_EQ(receipt.OriginalReceipt.ExternalReference, "");
  EXPECT_EQ(receipt.Headers, (std::vector<std::string>{"one", "two"}));
}

TEST(ReceiptReaderTest, LinesByElementNameWithoutCaseSkippingNonElements) {
  kReceipt receipt;
  // Comments, processing instructions and text between elements are skipped, and line elements
  // match their type code without case. Among the taxes only the element named exactly Tax is
  // read, so the lower-case tax entry is skipped and one tax remains.
  Read(ReceiptWith("<Lines><!-- a comment --><?pi data?><ProductSale><Amount>10</Amount><Attribute>PRODUCT</Attribute>"
                   "<CustomAttributes><Colour>red</Colour><Size>L</Size><Colour>blue</Colour></CustomAttributes>"
                   "</ProductSale>text between<PRODUCTSALE/><WeightedProductSale><Tare>0.25</Tare></WeightedProductSale>"
                   "<giftcardredeem><Price>5</Price><FreeOfCharge>True</FreeOfCharge></giftcardredeem>"
                   "<markuppercentageonsubtotal><Percentage>10</Percentage><Amount>1</Amount>"
                   "<Description>up</Description></markuppercentageonsubtotal></Lines>"
                   "<Taxes><tax><Type>VAT</Type></tax><Tax><Type>salestax</Type><Rate>22</Rate></Tax></Taxes>"
                   "<Payments/>"),
       receipt);
  ASSERT_EQ(receipt.Lines.size(), 5u);
  auto& sale = dynamic_cast<kReceiptLineProductSale&>(*receipt.Lines[0]);
  EXPECT_EQ(sale.LineType, rlt_ProductSale);
  EXPECT_EQ(sale.Amount, Currency::FromInt(10));
  EXPECT_EQ(sale.Attribute, rla_Product);
  // Names are stored lower-cased; a repeated name takes the first one's value.
  EXPECT_EQ(sale.CustomAttributes.Entries(),
            (std::vector<kCustomAttributes::Entry>{{"colour", "red"}, {"size", "L"}, {"colour", "red"}}));
  EXPECT_EQ(receipt.Lines[1]->LineType, rlt_ProductSale);
  // An empty PRODUCTSALE element still becomes a line; its missing Attribute decodes to
  // rla_Service.
  EXPECT_EQ(dynamic_cast<kReceiptLineProductSale&>(*receipt.Lines[1]).Attribute, rla_Service);
  EXPECT_EQ(dynamic_cast<kReceiptLineWeightedProductSale&>(*receipt.Lines[2]).Tare, Currency::Parse("0.25"));
  auto& redeem = dynamic_cast<kReceiptLineGiftCardRedeem&>(*receipt.Lines[3]);
  EXPECT_FALSE(redeem.FreeOfCharge);  // not read on redeem lines
  // Price 5 on a redeem line reads as -5.
  EXPECT_EQ(redeem.GetAmount(), Currency::FromInt(-5));
  auto& markup = dynamic_cast<kReceiptLineMarkupPercentageOnSubTotal&>(*receipt.Lines[4]);
  EXPECT_EQ(markup.Percentage, Currency::FromInt(10));
  EXPECT_EQ(markup.Description.Stored(), "up");
  // A markup on subtotal keeps the given Amount positive: 1 reads back as 1, whatever the
  // Percentage.
  EXPECT_EQ(markup.GetAmount(), Currency::FromInt(1));
  ASSERT_EQ(receipt.Taxes.size(), 1u);
  EXPECT_EQ(receipt.Taxes[0]->TaxType, tt_SalesTax);
  EXPECT_TRUE(receipt.PaymentLines.empty());
}

TEST(ReceiptReaderTest, MessageLines) {
  kReceipt receipt;
  // Barcode, Text and Image elements become message lines in document order, and other elements
  // such as Other are skipped. A Barcode may lack Alignment and stays la_none, and its HRI
  // defaults to true, while Text and Image lines need an Alignment, as the error table shows.
  Read(ReceiptWith(kLists + "<TrailerMessages><Barcode><Value>123</Value><Type>QRCODE</Type>"
                            "<QRCodeMinVersion>0</QRCodeMinVersion></Barcode><Other/>"
                            "<Text><Value>Hi</Value><Size>2</Size><Alignment>Center</Alignment></Text></TrailerMessages>"
                            "<LeaderLines><Image><Value>logo.bmp</Value><Source>filesystem</Source>"
                            "<Alignment>left</Alignment></Image><Barcode><Type>ean13</Type><HRI>False</HRI>"
                            "<QRCodeMinVersion>5</QRCodeMinVersion></Barcode></LeaderLines>"),
       receipt);
  ASSERT_EQ(receipt.TrailerMessages.size(), 2u);
  auto& barcode = dynamic_cast<kReceiptMessageBarcodeLine&>(*receipt.TrailerMessages[0]);
  EXPECT_EQ(barcode.StoredValue(), "123");
  EXPECT_EQ(barcode.BarcodeType, bt_QRCODE);
  EXPECT_TRUE(barcode.HRI);
  // A QRCodeMinVersion of 0 reads back as 1; 5 is kept as given.
  EXPECT_EQ(barcode.QRCodeMinVersion, 1);
  EXPECT_EQ(barcode.Alignment, la_none);
  EXPECT_EQ(barcode.Owner(), &receipt);
  auto& text = dynamic_cast<kReceiptMessageTextLine&>(*receipt.TrailerMessages[1]);
  EXPECT_EQ(text.StoredValue(), "Hi");
  EXPECT_EQ(text.Size, 2);
  EXPECT_EQ(text.Alignment, la_center);
  ASSERT_EQ(receipt.LeaderLines.size(), 2u);
  auto& image = dynamic_cast<kReceiptMessageImageLine&>(*receipt.LeaderLines[0]);
  EXPECT_EQ(image.Alignment, la_left);
  EXPECT_EQ(image.StoredValue(), "");
  EXPECT_EQ(image.Source, is_Resource);
  auto& second = dynamic_cast<kReceiptMessageBarcodeLine&>(*receipt.LeaderLines[1]);
  EXPECT_FALSE(second.HRI);
  EXPECT_EQ(second.QRCodeMinVersion, 5);
}

struct ErrorCase {
  const char* name;
  std::string xml;
  std::string message;
};

class ReceiptReaderErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ReceiptReaderErrorTest, ExactMessage) { EXPECT_EQ(ReadError(GetParam().xml), GetParam().message); }

// Builds the wrapper text for a node whose value failed to convert: node name, target kind, a
// CRLF, then the converter's own message.
std::string Processing(const std::string& aNode, const std::string& aWord, const std::string& aCause) {
  return "Error in processing node " + aNode + " as " + aWord + ".\r\n" + aCause;
}

// Rows cover missing list nodes (each message ends in a blank), type errors quoting lower-cased
// text, a date-time without a time part, an empty InvoiceDateTime being an error rather than 0, a
// comma as decimal separator, booleans other than True or False, an integer field given a
// fraction, and text fields holding child elements.
INSTANTIATE_TEST_SUITE_P(Table, ReceiptReaderErrorTest, testing::Values(
    ErrorCase{"NoLines", ReceiptWith("<Taxes/><Payments/>"), "Unable to find Lines node "},
    ErrorCase{"NoTaxes", ReceiptWith("<Lines/><Payments/>"), "Unable to find Taxes node "},
    ErrorCase{"NoPayments", ReceiptWith("<Lines/><Taxes/>"), "Unable to find Payments node "},
    ErrorCase{"NoType", "<Receipt>" + kLists + "</Receipt>", "ReceiptType  is invalid"},
    ErrorCase{"BadType", "<Receipt><Type>SALES</Type>" + kLists + "</Receipt>", "ReceiptType sales is invalid"},
    ErrorCase{"LineFoo", ReceiptWith("<Lines><Foo/></Lines><Taxes/><Payments/>"), "LineType foo is invalid"},
    ErrorCase{"BusinessDateWithoutTime", ReceiptWith("<BusinessDate>2024-03-05</BusinessDate>" + kLists),
              Processing("BusinessDate", "datetime", "DateTime Format invalid: [2024-03-05]")},
    ErrorCase{"EmptyInvoiceDateTime", ReceiptWith("<InvoiceDateTime/>" + kLists),
              Processing("InvoiceDateTime", "datetime", "DateTime Format invalid: []")},
    ErrorCase{"BadDateOfBirth", ReceiptWith("<CustomerDateOfBirth>1980-13-01</CustomerDateOfBirth>" + kLists),
              Processing("CustomerDateOfBirth", "date", "Date Format invalid: [1980-13-01]")},
    ErrorCase{"CommaDecimal", ReceiptWith("<TotalAmount>12,5</TotalAmount>" + kLists),
              Processing("TotalAmount", "currency", "'12,5' is not a valid floating point value")},
    ErrorCase{"BadBoolean", ReceiptWith("<ToBeInvoiced>yes</ToBeInvoiced>" + kLists),
              Processing("ToBeInvoiced", "boolean", "'yes' is not a valid boolean value")},
    ErrorCase{"BadCustomerIdType", ReceiptWith("<CustomerIdType>Visa</CustomerIdType>" + kLists),
              "CustomerIdType visa is invalid"},
    ErrorCase{"BadLineQuantity", ReceiptWith("<Lines><productsale><Quantity>x</Quantity></productsale></Lines>"
                                             "<Taxes/><Payments/>"),
              Processing("Quantity", "currency", "'x' is not a valid floating point value")},
    ErrorCase{"BadLineFreeOfCharge", ReceiptWith("<Lines><vouchersale><FreeOfCharge/></vouchersale></Lines>"
                                                 "<Taxes/><Payments/>"),
              Processing("FreeOfCharge", "boolean", "'' is not a valid boolean value")},
    ErrorCase{"BadTaxType", ReceiptWith("<Lines/><Taxes><Tax><Type>GST</Type></Tax></Taxes><Payments/>"),
              "TaxType gst is invalid"},
    ErrorCase{"BadPaymentType", ReceiptWith("<Lines/><Taxes/><Payments><Payment><Type> cash</Type></Payment></Payments>"),
              "PaymentType  cash is invalid"},
    ErrorCase{"TextWithoutAlignment", ReceiptWith(kLists + "<TrailerMessages><Text><Value>x</Value></Text></TrailerMessages>"),
              "Alignment  is invalid"},
    ErrorCase{"ImageWithoutAlignment", ReceiptWith(kLists + "<LeaderLines><Image/></LeaderLines>"), "Alignment  is invalid"},
    ErrorCase{"BarcodeWithoutType", ReceiptWith(kLists + "<LeaderLines><Barcode/></LeaderLines>"), "BarcodeType  is invalid"},
    ErrorCase{"BadQRCodeMinVersion", ReceiptWith(kLists + "<LeaderLines><Barcode><Type>ean8</Type>"
                                                          "<QRCodeMinVersion>1.5</QRCodeMinVersion></Barcode></LeaderLines>"),
              Processing("QRCodeMinVersion", "integer", "'1.5' is not a valid integer value")},
    ErrorCase{"NestedHeader", ReceiptWith("<Headers><HeaderLine><b>x</b></HeaderLine></Headers>" + kLists),
              Processing("HeaderLine", "string", "Element \"HeaderLine\" does not contain a single text node")},
    ErrorCase{"NestedCustomAttribute",
              ReceiptWith("<Lines><text><CustomAttributes><Colour><b/></Colour></CustomAttributes></text></Lines>"
                          "<Taxes/><Payments/>"),
              Processing("Colour", "string", "Element \"Colour\" does not contain a single text node")}),
    [](const testing::TestParamInfo<ErrorCase>& aInfo) { return aInfo.param.name; });

TEST(ReceiptReaderTest, LinesReadBeforeAnErrorStay) {
  kReceipt receipt;
  // Foo fails after the text line was read; that line stays in the receipt, so a receipt reused
  // after an error holds partial content.
  EXPECT_THROW(Read(ReceiptWith("<Lines><text/><Foo/></Lines><Taxes/><Payments/>"), receipt), VrError);
  EXPECT_EQ(receipt.Lines.size(), 1u);
}

TEST(ReceiptReaderTest, HundredThousandLines) {
  std::string xml = "<Receipt><Type>Sale</Type><Lines>";
  // 100000 lines of amount 1.5 sum to a calculated amount of 150000; CalcLinesNetAmount is then
  // run on the same size with no result checked.
  for (int i = 0; i < 100000; ++i) xml += "<productsale><Code>" + std::to_string(i) + "</Code><Amount>1.5</Amount></productsale>";
  xml += "</Lines><Taxes/><Payments/></Receipt>";
  kReceipt receipt;
  Read(xml, receipt);
  ASSERT_EQ(receipt.Lines.size(), 100000u);
  EXPECT_EQ(dynamic_cast<kReceiptLineProductSale&>(*receipt.Lines.back()).Code, "99999");
  EXPECT_EQ(receipt.GetCalculatedAmount(), Currency::FromInt(150000));
  receipt.CalcLinesNetAmount();
}

// Nesting far deeper than any stack of recursive calls could take, in an element the reader
// reads and in one it does not look at.
TEST(ReceiptReaderTest, DeeplyNestedReceipt) {
  constexpr int kDepth = 200000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<d>";
  for (int i = 0; i < kDepth; ++i) deep += "</d>";
  // Inside a string field that is read, the nesting is reported as a field without a single text
  // node; inside an unknown element it is ignored and reading succeeds.
  EXPECT_EQ(ReadError(ReceiptWith("<Lines><text><Description>" + deep + "</Description></text></Lines><Taxes/><Payments/>")),
            Processing("Description", "string", "Element \"Description\" does not contain a single text node"));
  kReceipt receipt;
  Read(ReceiptWith("<Unknown>" + deep + "</Unknown>" + kLists), receipt);
  // The serialised receipt still has an empty Lines element, showing the read completed.
  EXPECT_NE(receipt.Serialize().find("<Lines/>"), std::string::npos);
}

}  // namespace
}  // namespace vrtf
