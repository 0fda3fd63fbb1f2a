// kReceipt::Serialize: the receipt as an XML document, every element written, empty or not.
#include "base/VrError.h"
#include "base/XmlName.h"
#include "base/XmlUtils.h"
#include "base/XmlValueFormat.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using pugi::xml_node;
using namespace krptUtil;

// Appends a child named aName and returns it so callers can nest; an empty aValue leaves the
// element without text, so an empty field still appears as <Name/>.
xml_node Add(xml_node aParent, const char* aName, const std::string& aValue = std::string()) {
  xml_node node = aParent.append_child(aName);
  if (!aValue.empty()) node.text().set(aValue.c_str());
  return node;
}

// Every date and time in the document goes through this one formatter, so they all share one
// format.
std::string DateTimeText(TDateTime aValue) { return FormatXmlDateTime(aValue, false); }

void WriteCustomAttributes(xml_node aParent, const kCustomAttributes& aAttributes) {
  // The CustomAttributes element is written even when there are no entries, as every other section
  // is.
  xml_node list = Add(aParent, "CustomAttributes");
  for (const kCustomAttributes::Entry& entry : aAttributes.Entries()) {
    // The XML library writes any name it is given; a bad one would make the document unreadable.
    if (!IsValidXmlName(entry.Name))
      throw VrError("Custom attribute name \"" + entry.Name + "\" is not a valid XML element name");
    // Entries go out in the order Entries() returns them, each as an element named after the
    // attribute; the reader lower-cases these names when reading them back.
    Add(list, entry.Name.c_str(), entry.Value);
  }
}

void WriteProduct(xml_node aNode, const kReceiptLineProductSale& aLine) {
  Add(aNode, "Code", aLine.Code);
  Add(aNode, "Description", aLine.Description.Stored());
  Add(aNode, "Quantity", FormatXmlCurrency(aLine.Quantity));
  Add(aNode, "UOM", aLine.UOM);
  Add(aNode, "Department", aLine.Department);
  Add(aNode, "TaxCode", aLine.TaxCode);
  Add(aNode, "Price", FormatXmlCurrency(aLine.Price));
  Add(aNode, "Amount", FormatXmlCurrency(aLine.Amount));
  // Tare appears only for weighted sales, as the reader expects it.
  if (auto* weighted = dynamic_cast<const kReceiptLineWeightedProductSale*>(&aLine))
    Add(aNode, "Tare", FormatXmlCurrency(weighted->Tare));
  Add(aNode, "FreeOfCharge", FormatXmlBoolean(aLine.FreeOfCharge));
  // Attribute is written as its integer value, e.g. an enumerator of value 2 becomes "2".
  Add(aNode, "Attribute", std::to_string(static_cast<int>(aLine.Attribute)));
}

// Voucher and gift card lines share their elements; only voucher redeem lines omit FreeOfCharge.
template <typename Line>
void WriteVoucher(xml_node aNode, const Line& aLine, bool aWriteFreeOfCharge) {
  Add(aNode, "Code", aLine.Code);
  Add(aNode, "Description", aLine.Description.Stored());
  Add(aNode, "Department", aLine.Department);
  Add(aNode, "TaxCode", aLine.TaxCode);
  Add(aNode, "Price", FormatXmlCurrency(aLine.Price));
  if (aWriteFreeOfCharge) Add(aNode, "FreeOfCharge", FormatXmlBoolean(aLine.FreeOfCharge));
}

// The element name comes from LineType; the children from the line's class, so a line whose
// LineType was set to another class's type is still written from the fields it has.
void WriteLineFields(xml_node aNode, const kReceiptLine& aLine) {
  // Classes are tested in this order and the first match writes; a line of none of these classes
  // gets an element holding only its CustomAttributes.
  if (auto* product = dynamic_cast<const kReceiptLineProductSale*>(&aLine)) {
    WriteProduct(aNode, *product);
  } else if (auto* voucher = dynamic_cast<const kReceiptLineVoucherSale*>(&aLine)) {
    // The redeem test is on the same object, so a voucher redeem line reaching this branch is
    // written without FreeOfCharge.
    WriteVoucher(aNode, *voucher, !dynamic_cast<const kReceiptLineVoucherRedeem*>(&aLine));
  } else if (auto* giftCard = dynamic_cast<const kReceiptLineGiftCardSale*>(&aLine)) {
    // Gift card lines reaching this branch always write FreeOfCharge.
    WriteVoucher(aNode, *giftCard, true);
  } else if (auto* subtotal = dynamic_cast<const kReceiptLineSubtotal*>(&aLine)) {
    Add(aNode, "Amount", FormatXmlCurrency(subtotal->Amount));
  } else if (auto* text = dynamic_cast<const kReceiptLineText*>(&aLine)) {
    Add(aNode, "Description", text->Description.Stored());
  } else if (auto* amount = dynamic_cast<const kReceiptLineDiscountAmount*>(&aLine)) {
    Add(aNode, "Amount", FormatXmlCurrency(amount->Amount));
    Add(aNode, "Description", amount->Description.Stored());
  } else if (auto* percentage = dynamic_cast<const kReceiptLineDiscountPercentage*>(&aLine)) {
    Add(aNode, "Percentage", FormatXmlCurrency(percentage->Percentage));
    Add(aNode, "Amount", FormatXmlCurrency(percentage->Amount));
    Add(aNode, "Description", percentage->Description.Stored());
  } else if (auto* collect = dynamic_cast<const kReceiptLineCollectAmount*>(&aLine)) {
    Add(aNode, "Description", collect->Description.Stored());
    Add(aNode, "Department", collect->Department);
    Add(aNode, "TaxCode", collect->TaxCode);
    Add(aNode, "Amount", FormatXmlCurrency(collect->Amount));
  }
}

// Lines are written in list order, each named after its class: Barcode, Text or Image; a line of
// none of these classes writes nothing.
void WriteMessageLines(xml_node aParent, const kReceiptMessageLines& aLines) {
  for (const auto& line : aLines) {
    if (auto* barcode = dynamic_cast<const kReceiptMessageBarcodeLine*>(line.get())) {
      xml_node node = Add(aParent, "Barcode");
      // StoredValue rather than Value, so the document keeps the text as set, without the
      // normalisation applied for printing.
      Add(node, "Value", barcode->StoredValue());
      Add(node, "Type", EncodeBarcodeType(barcode->BarcodeType));
      Add(node, "HRI", FormatXmlBoolean(barcode->HRI));
      // The version is written as set; the reader raises anything below 1 to 1 when reading it
      // back.
      Add(node, "QRCodeMinVersion", std::to_string(barcode->QRCodeMinVersion));
    } else if (auto* text = dynamic_cast<const kReceiptMessageTextLine*>(line.get())) {
      xml_node node = Add(aParent, "Text");
      Add(node, "Value", text->StoredValue());
      Add(node, "Size", std::to_string(text->Size));
      Add(node, "Alignment", EncodeAlignment(text->Alignment));
    } else if (dynamic_cast<const kReceiptMessageImageLine*>(line.get())) {
      // The image element carries only its Alignment.
      Add(Add(aParent, "Image"), "Alignment", EncodeAlignment(line->Alignment));
    }
  }
}

void WriteOriginalReceipt(xml_node aReceiptNode, const vrOriginalReceipt& aOriginal) {
  // References and OriginalReceipt are always written, so reading this output back always fills
  // OriginalReceipt, even from default values.
  xml_node node = Add(Add(aReceiptNode, "References"), "OriginalReceipt");
  Add(node, "ReceiptDateTime", DateTimeText(aOriginal.ReceiptDateTime));
  Add(node, "ReceiptNumber", aOriginal.ReceiptNumber);
  Add(node, "DeviceSerialNumber", aOriginal.DeviceSerialNumber);
  Add(node, "ServerSerialNumber", aOriginal.ServerSerialNumber);
  Add(node, "EJNumber", aOriginal.EJNumber);
  Add(node, "EJClosingNumber", aOriginal.EJClosingNumber);
  Add(node, "ExcludeFPCheck", FormatXmlBoolean(aOriginal.ExcludeFPCheck));
  Add(node, "ReferenceType", EncodeReferenceType(aOriginal.ReferenceType));
  Add(node, "InvoiceNumber", aOriginal.InvoiceNumber);
  Add(node, "InvoiceDateTime", DateTimeText(aOriginal.InvoiceDateTime));
}

}  // namespace

// Builds a new document, writes every member whether set or not, and returns it as text; a VrError
// from an invalid custom attribute name leaves the call before anything is returned.
std::string kReceipt::Serialize() const {
  pugi::xml_document document;
  xml_node node = AddDocumentElement(document, "Receipt");

  // Layout goes out as held, so a receipt read without a Layout writes "DocumentLayout".
  Add(node, "Layout", Layout);
  // BusinessDate is always written, so the reader's fallback to DateTime never applies to this
  // output.
  Add(node, "BusinessDate", DateTimeText(BusinessDate));
  Add(node, "Type", EncodeReceiptType(ReceiptType));
  Add(node, "SubType", ReceiptSubtype);
  Add(node, "ReceiptTypeDescription", ReceiptTypeDescription);
  Add(node, "ExternalReference", ExternalReference);
  Add(node, "StoreCode", StoreCode);
  Add(node, "StoreAddress", StoreAddress);
  Add(node, "StoreZipCode", StoreZipCode);
  Add(node, "StoreCity", StoreCity);
  Add(node, "TillCode", TillCode);
  Add(node, "Number", ReceiptNumber);
  Add(node, "DateTime", DateTimeText(ReceiptDateTime));
  Add(node, "ZReportNumber", ReceiptZReportNumber);
  Add(node, "DeviceSerialNumber", DeviceSerialNumber);
  Add(node, "InvoiceNumber", InvoiceNumber);
  Add(node, "InvoiceDateTime", DateTimeText(InvoiceDateTime));
  Add(node, "TotalAmount", FormatXmlCurrency(TotalAmount));
  Add(node, "TipAmount", FormatXmlCurrency(TipAmount));
  Add(node, "CountryCode", CountryCode);
  Add(node, "FiscalAreaCode", FiscalAreaCode);
  Add(node, "CompanyCode", CompanyCode);
  Add(node, "CompanyTaxCode", CompanyTaxCode);
  Add(node, "OperatorCode", OperatorCode);
  Add(node, "ReceiptBarcode", ReceiptBarcode);
  Add(node, "CurrencyCode", CurrencyCode);
  Add(node, "CustomerCode", CustomerCode);
  Add(node, "CustomerCard", CustomerCard);
  Add(node, "CustomerBusinessName", CustomerBusinessName);
  Add(node, "CustomerName", CustomerName);
  Add(node, "CustomerSurname", CustomerSurname);
  Add(node, "CustomerAddress", CustomerAddress);
  // This is the spelling the reader tries first.
  Add(node, "CustomerZIPCode", CustomerZipCode);
  Add(node, "CustomerCity", CustomerCity);
  Add(node, "CustomerProvince", CustomerProvince);
  Add(node, "CustomerCountry", CustomerCountry);
  Add(node, "CustomerCountryDescription", CustomerCountryDescription);
  Add(node, "CustomerTaxCode", CustomerTaxCode);
  Add(node, "CustomerFiscalCode", CustomerFiscalCode);
  Add(node, "CustomerIdType", EncodeCustomerIdType(CustomerIdType));
  Add(node, "CustomerIdNumber", CustomerIdNumber);
  Add(node, "CustomerIdCountry", CustomerIdCountry);
  Add(node, "CustomerDateOfBirth", FormatXmlDate(CustomerDateOfBirth));
  Add(node, "CustomerEmail", CustomerEmail);
  Add(node, "CustomerMobileNumber", CustomerMobileNumber);
  Add(node, "LotteryIdCode", LotteryIdCode);
  Add(node, "ToBeInvoiced", FormatXmlBoolean(ToBeInvoiced));
  Add(node, "SendByEmail", FormatXmlBoolean(SendByEmail));
  Add(node, "EmailReference", EmailReference);
  Add(node, "EmailRecipients", EmailRecipients);
  Add(node, "PrintReceipt", FormatXmlBoolean(PrintReceipt));
  Add(node, "IsReprint", FormatXmlBoolean(IsReprint));

  WriteOriginalReceipt(node, OriginalReceipt);

  xml_node headers = Add(node, "Headers");
  // Each header becomes a HeaderLine element; the reader accepts any element name there.
  for (const std::string& header : Headers) Add(headers, "HeaderLine", header);

  xml_node lines = Add(node, "Lines");
  for (const auto& line : Lines) {
    // The element is named by EncodeLineType; the temporary string lives until the end of this
    // statement, and pugixml copies the name into the document.
    xml_node lineNode = Add(lines, EncodeLineType(line->LineType).c_str());
    WriteLineFields(lineNode, *line);
    // Custom attributes follow the type-specific fields, as they do in each tax and payment
    // element.
    WriteCustomAttributes(lineNode, line->CustomAttributes);
  }

  xml_node taxes = Add(node, "Taxes");
  for (const auto& tax : Taxes) {
    xml_node taxNode = Add(taxes, "Tax");
    Add(taxNode, "Type", EncodeTaxType(tax->TaxType));
    Add(taxNode, "Code", tax->TaxCode);
    Add(taxNode, "Description", tax->TaxDescription);
    Add(taxNode, "Rate", FormatXmlCurrency(tax->TaxRate));
    Add(taxNode, "TaxableAmount", FormatXmlCurrency(tax->TaxableAmount));
    Add(taxNode, "TaxAmount", FormatXmlCurrency(tax->TaxAmount));
    Add(taxNode, "TotalAmount", FormatXmlCurrency(tax->TotalAmount));
    WriteCustomAttributes(taxNode, tax->CustomAttributes);
  }

  xml_node payments = Add(node, "Payments");
  for (const auto& payment : PaymentLines) {
    xml_node paymentNode = Add(payments, "Payment");
    Add(paymentNode, "Type", EncodePaymentType(payment->PaymentType));
    Add(paymentNode, "Description", payment->Description);
    Add(paymentNode, "Amount", FormatXmlCurrency(payment->Amount));
    Add(paymentNode, "Currency", payment->Currency);
    Add(paymentNode, "Quantity", FormatXmlCurrency(payment->Quantity));
    Add(paymentNode, "UnitPrice", FormatXmlCurrency(payment->UnitPrice));
    WriteCustomAttributes(paymentNode, payment->CustomAttributes);
  }

  // Trailer messages come before leader lines, the same order the reader uses.
  WriteMessageLines(Add(node, "TrailerMessages"), TrailerMessages);
  WriteMessageLines(Add(node, "LeaderLines"), LeaderLines);
  // The document exists only inside this call; the caller receives just its text.
  return XmlToString(document);
}

}  // namespace vrtf
