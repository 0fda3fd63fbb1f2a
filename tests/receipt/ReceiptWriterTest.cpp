/*
 * Checks the text Serialize writes by parsing it with pugixml and looking up elements by name.
 * Parse fills a Written pair, whose receipt node is the root element of the document stored beside
 * it, and Text reads an element's content. The tests cover the declaration and the child order of
 * an empty receipt, and how numbers, dates and enumerations are written for lines, taxes and
 * payments. They also cover the elements each message-line class gets, and the VrError thrown for
 * custom attribute names that cannot become element names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "receipt/Receipt.h"
#include "support/ParamName.h"

namespace vrtf {
namespace {

// Turns decimal text into a Currency, so each test states its amounts the way they should appear
// in the output.
Currency Money(const char* aText) { return Currency::Parse(aText); }

// The node is only a handle into the document, so the two are kept together and the node stays
// valid as long as the struct lives.
struct Written {
  pugi::xml_document document;
  pugi::xml_node receipt;
};

void Parse(const kReceipt& aReceipt, Written& aWritten) {
  ParseXmlDocument(aReceipt.Serialize(), aWritten.document);
  aWritten.receipt = aWritten.document.document_element();
}

// A missing element yields empty text, so a wrong element name fails as a value mismatch rather
// than by touching a null node.
std::string Text(const pugi::xml_node& aNode) { return aNode.text().get(); }

TEST(ReceiptWriterTest, EmptyReceiptWritesAllChildrenInOrder) {
  kReceipt receipt;
  std::string xml = receipt.Serialize();
  // rfind starting at position 0 can only match at the start, so this checks that the declaration
  // is the very first thing written.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << xml;

  Written written;
  Parse(receipt, written);
  std::vector<std::string> names;
  for (pugi::xml_node child : written.receipt.children()) names.push_back(child.name());
  const std::vector<std::string> expected = {
      "Layout", "BusinessDate", "Type", "SubType", "ReceiptTypeDescription", "ExternalReference", "StoreCode",
      "StoreAddress", "StoreZipCode", "StoreCity", "TillCode", "Number", "DateTime", "ZReportNumber",
      "DeviceSerialNumber", "InvoiceNumber", "InvoiceDateTime", "TotalAmount", "TipAmount", "CountryCode",
      "FiscalAreaCode", "CompanyCode", "CompanyTaxCode", "OperatorCode", "ReceiptBarcode", "CurrencyCode",
      "CustomerCode", "CustomerCard", "CustomerBusinessName", "CustomerName", "CustomerSurname", "CustomerAddress",
      "CustomerZIPCode", "CustomerCity", "CustomerProvince", "CustomerCountry", "CustomerCountryDescription",
      "CustomerTaxCode", "CustomerFiscalCode", "CustomerIdType", "CustomerIdNumber", "CustomerIdCountry",
      "CustomerDateOfBirth", "CustomerEmail", "CustomerMobileNumber", "LotteryIdCode", "ToBeInvoiced", "SendByEmail",
      "EmailReference", "EmailRecipients", "PrintReceipt", "IsReprint", "References", "Headers", "Lines", "Taxes",
      "Payments", "TrailerMessages", "LeaderLines"};
  // The whole sequence is compared at once, so moving, adding, dropping or renaming any child of
  // the receipt fails here.
  EXPECT_EQ(names, expected);

  const pugi::xml_node& r = written.receipt;
  EXPECT_EQ(Text(r.child("Type")), "Sale");
  // Dates left at their default are written as 1899-12-30 with a time part, and the birth date
  // without one.
  EXPECT_EQ(Text(r.child("BusinessDate")), "1899-12-30T00:00:00");
  EXPECT_EQ(Text(r.child("InvoiceDateTime")), "1899-12-30T00:00:00");
  EXPECT_EQ(Text(r.child("CustomerDateOfBirth")), "1899-12-30");
  EXPECT_EQ(Text(r.child("TotalAmount")), "0");
  // An unset customer ID type becomes an empty element, while Type and ReferenceType default to
  // named values.
  EXPECT_EQ(Text(r.child("CustomerIdType")), "");
  // Booleans are written capitalised.
  EXPECT_EQ(Text(r.child("PrintReceipt")), "False");
  EXPECT_FALSE(r.child("Lines").first_child());
  pugi::xml_node original = r.child("References").child("OriginalReceipt");
  EXPECT_EQ(Text(original.child("ReferenceType")), "OriginalReceipt");
  EXPECT_EQ(Text(original.child("ExcludeFPCheck")), "False");
  EXPECT_EQ(Text(original.child("ReceiptDateTime")), "1899-12-30T00:00:00");
}

TEST(ReceiptWriterTest, LineTaxAndPaymentValues) {
  kReceipt receipt;
  receipt.ReceiptDateTime = EncodeDateTime({2024, 3, 5, 14, 7, 9, 123});
  auto sale = kReceiptLineProductSale::Build(&receipt, "C", "Caffè", Money("1.5"), "", "", "A", Money("10"),
                                             Money("15"), "", "");
  sale->Attribute = rla_Service;
  receipt.Lines.push_back(std::move(sale));
  receipt.Lines.push_back(kReceiptLineDiscountAmount::Build(&receipt, "Promo", Money("2.50"), "", "", ""));
  // A redeem line built only with its defaults, to see which elements that class gets.
  receipt.Lines.push_back(CreateReceiptLine(rlt_VoucherRedeem, &receipt));
  auto payment = std::make_unique<kReceiptPaymentLine>(&receipt);
  payment->PaymentType = Rpt_Change;
  payment->Amount = Money("-0.25");
  // The ampersand and angle brackets must be escaped by the writer; after parsing, the value has
  // to read back exactly as given.
  payment->SetCustomAttribute("Colour", "red & <blue>");
  receipt.PaymentLines.push_back(std::move(payment));
  auto tax = std::make_unique<kReceiptTaxLine>(&receipt);
  tax->TaxType = tt_SalesTax;
  tax->TaxRate = Money("22");
  receipt.Taxes.push_back(std::move(tax));

  Written written;
  Parse(receipt, written);
  const pugi::xml_node& r = written.receipt;
  EXPECT_EQ(Text(r.child("DateTime")), "2024-03-05T14:07:09");  // no milliseconds
  pugi::xml_node line = r.child("Lines").child("productsale");
  std::vector<std::string> children;
  for (pugi::xml_node child : line.children()) children.push_back(child.name());
  // A plain product sale gets no VoucherCode or Tare element, and CustomAttributes comes last even
  // when it holds no attributes.
  EXPECT_EQ(children, (std::vector<std::string>{"Code", "Description", "Quantity", "UOM", "Department", "TaxCode",
                                                "Price", "Amount", "FreeOfCharge", "Attribute", "CustomAttributes"}));
  EXPECT_EQ(Text(line.child("Quantity")), "1.5");
  EXPECT_EQ(Text(line.child("Price")), "10");
  EXPECT_EQ(Text(line.child("Amount")), "15");
  EXPECT_EQ(Text(line.child("Description")), "Caffè");  // stored text, not normalised
  // rla_Service is written as its number.
  EXPECT_EQ(Text(line.child("Attribute")), "1");
  // Money("2.50") is written as "2.5": trailing zeros are not kept.
  EXPECT_EQ(Text(r.child("Lines").child("discountamount").child("Amount")), "2.5");
  pugi::xml_node redeem = r.child("Lines").child("voucherredeem");
  EXPECT_TRUE(redeem.child("Price"));
  // Redeem lines carry Price but no FreeOfCharge element.
  EXPECT_FALSE(redeem.child("FreeOfCharge"));
  pugi::xml_node paymentNode = r.child("Payments").child("Payment");
  EXPECT_EQ(Text(paymentNode.child("Type")), "change");
  EXPECT_EQ(Text(paymentNode.child("Amount")), "-0.25");
  EXPECT_EQ(Text(paymentNode.child("CustomAttributes").child("Colour")), "red & <blue>");
  EXPECT_EQ(Text(r.child("Taxes").child("Tax").child("Type")), "SalesTax");
  EXPECT_EQ(Text(r.child("Taxes").child("Tax").child("Rate")), "22");
}

TEST(ReceiptWriterTest, MessageLines) {
  kReceipt receipt;
  auto text = kReceiptMessageTextLine::Create(&receipt);
  text->Alignment = la_center;
  text->SetValue("È");
  receipt.TrailerMessages.push_back(std::move(text));
  auto image = kReceiptMessageImageLine::Create(&receipt);
  image->Alignment = la_right;
  image->SetValue("logo.bmp");
  receipt.TrailerMessages.push_back(std::move(image));
  auto barcode = kReceiptMessageBarcodeLine::Create(&receipt);
  barcode->BarcodeType = bt_Interleaved2Of5;
  barcode->QRCodeMinVersion = 3;
  receipt.LeaderLines.push_back(std::move(barcode));

  Written written;
  Parse(receipt, written);
  pugi::xml_node trailer = written.receipt.child("TrailerMessages");
  EXPECT_EQ(Text(trailer.child("Text").child("Alignment")), "center");
  EXPECT_EQ(Text(trailer.child("Text").child("Value")), "È");
  EXPECT_EQ(Text(trailer.child("Text").child("Size")), "0");
  pugi::xml_node imageNode = trailer.child("Image");
  EXPECT_EQ(Text(imageNode.child("Alignment")), "right");
  // The image element holds only Alignment, even though a value was set.
  EXPECT_EQ(std::distance(imageNode.children().begin(), imageNode.children().end()), 1);
  pugi::xml_node barcodeNode = written.receipt.child("LeaderLines").child("Barcode");
  EXPECT_EQ(Text(barcodeNode.child("Type")), "interleaved2of5");
  // HRI and Size were never set, so these check the values written for them by default.
  EXPECT_EQ(Text(barcodeNode.child("HRI")), "False");
  EXPECT_EQ(Text(barcodeNode.child("QRCodeMinVersion")), "3");
}

class BadAttributeNameTest : public testing::TestWithParam<std::string> {};

TEST_P(BadAttributeNameTest, FailsInsteadOfWritingBrokenXml) {
  kReceipt receipt;
  auto line = CreateReceiptLine(rlt_Text, &receipt);
  line->CustomAttributes.Append(GetParam(), "v");
  receipt.Lines.push_back(std::move(line));
  // FAIL() is reached only if Serialize returns; an exception of any other type escapes the catch
  // and fails the test as well.
  try {
    receipt.Serialize();
    FAIL() << "no error for " << GetParam();
  } catch (const VrError& e) {
    // The message must match exactly, with the offending name in double quotes.
    EXPECT_EQ(std::string(e.what()), "Custom attribute name \"" + GetParam() + "\" is not a valid XML element name");
  }
}

// The names are empty, start with a digit or a hyphen, or contain a space, markup characters, a
// slash, a colon or non-ASCII bytes. gtest accepts only letters, digits and underscores in test
// names, so each name goes through test::ParamName.
INSTANTIATE_TEST_SUITE_P(Names, BadAttributeNameTest,
                         testing::Values("", "1st", "two words", "a<b", "a>b", "x/", "a:b", "\xff\xfe", "-x"),
                         [](const auto& aInfo) { return test::ParamName(aInfo.param); });

}  // namespace
}  // namespace vrtf
