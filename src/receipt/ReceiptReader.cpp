// kReceipt::Deserialize: fills a receipt from the Receipt element of a request document. The tree
// has a fixed depth, so reading walks it with plain loops whatever the document holds.
#include <algorithm>

#include "base/Text.h"
#include "base/VrError.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using pugi::xml_node;
using namespace krptUtil;

// Element children only: comments, processing instructions and text between elements are no lines.
template <typename Visit>
void ForEachElement(const xml_node& aParent, Visit aVisit) {
  // In pugixml a null parent, as FindChild gives for an absent element, has no children, so an
  // absent optional section such as Headers or CustomAttributes simply yields no visits.
  for (xml_node child = aParent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) aVisit(child);
}

void ReadCustomAttributes(const xml_node& aParent, kCustomAttributes& aAttributes) {
  // An absent CustomAttributes leaves aAttributes unchanged; each element name is lower-cased
  // before it is appended, so <Color> and <color> are both stored under "color".
  xml_node attributes = FindChild(aParent, "CustomAttributes");
  // Each entry takes the value of the first child of its name, as the XML readers look it up.
  ForEachElement(attributes, [&](const xml_node& child) {
    aAttributes.Append(LowerCase(child.name()), GetNodeValueAsString(attributes, child.name()));
  });
}

// Fills the fields common to sale, return and weighted lines, which all arrive here as
// kReceiptLineProductSale.
void ReadProduct(const xml_node& aNode, kReceiptLineProductSale& aLine) {
  aLine.Code = GetNodeValueAsString(aNode, "Code");
  aLine.Description.Set(GetNodeValueAsString(aNode, "Description"));
  aLine.Quantity = GetNodeValueAsCurrency(aNode, "Quantity");
  aLine.UOM = GetNodeValueAsString(aNode, "UOM");
  aLine.Department = GetNodeValueAsString(aNode, "Department");
  aLine.TaxCode = GetNodeValueAsString(aNode, "TaxCode");
  aLine.Price = GetNodeValueAsCurrency(aNode, "Price");
  aLine.Amount = GetNodeValueAsCurrency(aNode, "Amount");
  // Tare is read only when the line really is a weighted sale; the cast gives null for plain sale
  // and return lines.
  if (auto* weighted = dynamic_cast<kReceiptLineWeightedProductSale*>(&aLine))
    weighted->Tare = GetNodeValueAsCurrency(aNode, "Tare");
  // An absent FreeOfCharge counts as false.
  aLine.FreeOfCharge = GetNodeValueAsBoolean(aNode, "FreeOfCharge", false);
  // Attribute is decoded from its text; the writer emits it as its integer value.
  aLine.Attribute = DecodeLineAttribute(GetNodeValueAsString(aNode, "Attribute"));
}

// Voucher and gift card lines share their elements; redeem lines carry no FreeOfCharge.
template <typename Line>
void ReadVoucher(const xml_node& aNode, Line& aLine, bool aReadFreeOfCharge) {
  // Line is the voucher or the gift card class; both expose the same member names, which is all
  // the template needs.
  aLine.Code = GetNodeValueAsString(aNode, "Code");
  aLine.Description.Set(GetNodeValueAsString(aNode, "Description"));
  aLine.Department = GetNodeValueAsString(aNode, "Department");
  aLine.TaxCode = GetNodeValueAsString(aNode, "TaxCode");
  aLine.Price = GetNodeValueAsCurrency(aNode, "Price");
  // Callers pass true only for the sale types, so a redeem line keeps its FreeOfCharge default.
  if (aReadFreeOfCharge) aLine.FreeOfCharge = GetNodeValueAsBoolean(aNode, "FreeOfCharge", false);
}

void ReadLineFields(const xml_node& aNode, kReceiptLine& aLine) {
  // Each case casts to the class CreateReceiptLine built for that type; a line type without a case
  // here gets no fields, only its custom attributes.
  switch (aLine.LineType) {
    case rlt_ProductSale: case rlt_ProductReturn: case rlt_WeightedProductSale:
      ReadProduct(aNode, static_cast<kReceiptLineProductSale&>(aLine));
      break;
    case rlt_VoucherSale: case rlt_VoucherRedeem:
      // Voucher redeem lines are read through the sale class, with the flag telling the two types
      // apart.
      ReadVoucher(aNode, static_cast<kReceiptLineVoucherSale&>(aLine), aLine.LineType == rlt_VoucherSale);
      break;
    case rlt_GiftCardSale: case rlt_GiftCardRedeem:
      ReadVoucher(aNode, static_cast<kReceiptLineGiftCardSale&>(aLine), aLine.LineType == rlt_GiftCardSale);
      break;
    case rlt_SubTotal:
      static_cast<kReceiptLineSubtotal&>(aLine).Amount = GetNodeValueAsCurrency(aNode, "Amount");
      break;
    case rlt_Text:
      static_cast<kReceiptLineText&>(aLine).Description.Set(GetNodeValueAsString(aNode, "Description"));
      break;
    // Amount discounts and markups, on a line or on the subtotal, share one class and one set of
    // elements.
    case rlt_DiscountAmount: case rlt_DiscountAmountOnSubtotal: case rlt_MarkupAmount:
    case rlt_MarkupAmountOnSubtotal: {
      auto& line = static_cast<kReceiptLineDiscountAmount&>(aLine);
      line.Amount = GetNodeValueAsCurrency(aNode, "Amount");
      line.Description.Set(GetNodeValueAsString(aNode, "Description"));
      break;
    }
    // Percentage lines read the Amount element as well as the rate.
    case rlt_DiscountPercentage: case rlt_DiscountPercentageOnSubTotal: case rlt_MarkupPercentage:
    case rlt_MarkupPercentageOnSubTotal: {
      auto& line = static_cast<kReceiptLineDiscountPercentage&>(aLine);
      line.Percentage = GetNodeValueAsCurrency(aNode, "Percentage");
      line.Amount = GetNodeValueAsCurrency(aNode, "Amount");
      line.Description.Set(GetNodeValueAsString(aNode, "Description"));
      break;
    }
    case rlt_CollectAmount: {
      auto& line = static_cast<kReceiptLineCollectAmount&>(aLine);
      line.Description.Set(GetNodeValueAsString(aNode, "Description"));
      line.Department = GetNodeValueAsString(aNode, "Department");
      line.TaxCode = GetNodeValueAsString(aNode, "TaxCode");
      line.Amount = GetNodeValueAsCurrency(aNode, "Amount");
      break;
    }
  }
}

void ReadLines(const xml_node& aLines, kReceipt& aReceipt) {
  // Every element child becomes a line, kept in document order; unlike taxes and payments, no
  // element name is filtered out here.
  ForEachElement(aLines, [&](const xml_node& node) {
    // The element name is the line type code, compared without regard to case.
    std::unique_ptr<kReceiptLine> line = CreateReceiptLine(DecodeLineType(node.name()), &aReceipt);
    // The line is filled completely before it moves into aReceipt.Lines, which then owns it.
    ReadLineFields(node, *line);
    ReadCustomAttributes(node, line->CustomAttributes);
    aReceipt.Lines.push_back(std::move(line));
  });
}

void ReadTaxes(const xml_node& aTaxes, kReceipt& aReceipt) {
  ForEachElement(aTaxes, [&](const xml_node& node) {
    // Only elements named exactly Tax are read; any other sibling is skipped without error.
    if (std::string_view(node.name()) != "Tax") return;
    // Each tax line is created with the receipt as owner, so its Owner() returns &aReceipt.
    auto tax = std::make_unique<kReceiptTaxLine>(&aReceipt);
    tax->TaxType = DecodeTaxType(GetNodeValueAsString(node, "Type"));
    tax->TaxCode = GetNodeValueAsString(node, "Code");
    tax->TaxDescription = GetNodeValueAsString(node, "Description");
    tax->TaxRate = GetNodeValueAsCurrency(node, "Rate");
    tax->TaxableAmount = GetNodeValueAsCurrency(node, "TaxableAmount");
    tax->TaxAmount = GetNodeValueAsCurrency(node, "TaxAmount");
    tax->TotalAmount = GetNodeValueAsCurrency(node, "TotalAmount");
    ReadCustomAttributes(node, tax->CustomAttributes);
    aReceipt.Taxes.push_back(std::move(tax));
  });
}

void ReadPayments(const xml_node& aPayments, kReceipt& aReceipt) {
  ForEachElement(aPayments, [&](const xml_node& node) {
    // Same filter as for taxes: only Payment elements, compared case-sensitively, become payment
    // lines.
    if (std::string_view(node.name()) != "Payment") return;
    auto payment = std::make_unique<kReceiptPaymentLine>(&aReceipt);
    payment->PaymentType = DecodePaymentType(GetNodeValueAsString(node, "Type"));
    payment->Description = GetNodeValueAsString(node, "Description");
    payment->Amount = GetNodeValueAsCurrency(node, "Amount");
    payment->Currency = GetNodeValueAsString(node, "Currency");
    payment->Quantity = GetNodeValueAsCurrency(node, "Quantity");
    payment->UnitPrice = GetNodeValueAsCurrency(node, "UnitPrice");
    ReadCustomAttributes(node, payment->CustomAttributes);
    aReceipt.PaymentLines.push_back(std::move(payment));
  });
}

// Fills aList from the Barcode, Text and Image children of aParent in document order; any other
// element name is ignored, and a null aParent leaves the list unchanged.
void ReadMessageLines(const xml_node& aParent, kReceipt& aReceipt, kReceiptMessageLines& aList) {
  ForEachElement(aParent, [&](const xml_node& node) {
    std::string_view name = node.name();
    if (name == "Barcode") {
      auto line = kReceiptMessageBarcodeLine::Create(&aReceipt);
      line->SetValue(GetNodeValueAsString(node, "Value"));
      line->BarcodeType = DecodeBarcodeType(GetNodeValueAsString(node, "Type"));
      // HRI defaults to true when absent, so the human-readable text is printed unless the request
      // turns it off.
      line->HRI = GetNodeValueAsBoolean(node, "HRI", true);
      // Versions below 1 are raised to 1: a value of 0 or -3 is stored as 1, while 5 stays 5.
      line->QRCodeMinVersion = std::max(GetNodeValueAsInteger(node, "QRCodeMinVersion"), 1);
      aList.push_back(std::move(line));
    } else if (name == "Text") {
      // Text lines take Value, Size and Alignment here; Section and Effects keep their defaults.
      auto line = kReceiptMessageTextLine::Create(&aReceipt);
      line->SetValue(GetNodeValueAsString(node, "Value"));
      line->Size = GetNodeValueAsInteger(node, "Size");
      line->Alignment = DecodeAlignment(GetNodeValueAsString(node, "Alignment"));
      aList.push_back(std::move(line));
    } else if (name == "Image") {
      // An image line reads only its Alignment here.
      auto line = kReceiptMessageImageLine::Create(&aReceipt);
      line->Alignment = DecodeAlignment(GetNodeValueAsString(node, "Alignment"));
      aList.push_back(std::move(line));
    }
  });
}

void ReadOriginalReceipt(const xml_node& aReceiptNode, vrOriginalReceipt& aOriginal) {
  xml_node original = FindChild(FindChild(aReceiptNode, "References"), "OriginalReceipt");
  // An absent OriginalReceipt leaves aOriginal as it was.
  if (!original) return;
  aOriginal.ReceiptDateTime = GetNodeValueAsDateTime(original, "ReceiptDateTime");
  aOriginal.ReceiptNumber = GetNodeValueAsString(original, "ReceiptNumber");
  aOriginal.DeviceSerialNumber = GetNodeValueAsString(original, "DeviceSerialNumber");
  aOriginal.ServerSerialNumber = GetNodeValueAsString(original, "ServerSerialNumber");
  aOriginal.EJNumber = GetNodeValueAsString(original, "EJNumber");
  aOriginal.EJClosingNumber = GetNodeValueAsString(original, "EJClosingNumber");
  // ExcludeFPCheck defaults to false when absent.
  aOriginal.ExcludeFPCheck = GetNodeValueAsBoolean(original, "ExcludeFPCheck", false);
  aOriginal.ReferenceType = DecodeReferenceType(GetNodeValueAsString(original, "ReferenceType"));
  aOriginal.InvoiceNumber = GetNodeValueAsString(original, "InvoiceNumber");
  aOriginal.InvoiceDateTime = GetNodeValueAsDateTime(original, "InvoiceDateTime");
}

// Unlike FindChild, a missing child is an error here: the VrError names the element, e.g. "Unable
// to find Taxes node ".
xml_node RequiredChild(const xml_node& aParent, const char* aName) {
  xml_node node = FindChild(aParent, aName);
  if (!node) throw VrError(std::string("Unable to find ") + aName + " node ");
  return node;
}

// Accepts a whole document or an element: a document is replaced by its first element child, which
// is used if it is Receipt itself, else a Receipt child is looked up with FindChild.
xml_node FindReceiptNode(const xml_node& aDocument) {
  xml_node root = aDocument;
  // Declarations, comments and processing instructions before the root fail the element test and
  // are skipped.
  if (aDocument.type() == pugi::node_document)
    root = aDocument.find_child([](const xml_node& child) { return child.type() == pugi::node_element; });
  if (std::string_view(root.name()) == "Receipt") return root;
  xml_node receipt = FindChild(root, "Receipt");
  // Neither the root nor a child found under it is Receipt, so reading stops before any member
  // changes.
  if (!receipt) throw VrError("Receipt node not found");
  return receipt;
}

}  // namespace

// Members are assigned in place and the lists are appended to without being cleared here, so
// reading into a receipt that already holds lines adds to them.
void kReceipt::Deserialize(const pugi::xml_node& aDocument) {
  xml_node node = FindReceiptNode(aDocument);

  Layout = GetNodeValueAsString(node, "Layout");
  // An empty or absent Layout marks the receipt as using the default and stores "DocumentLayout"
  // as its name; a given name keeps DefaultLayout false.
  DefaultLayout = Layout.empty();
  if (DefaultLayout) Layout = "DocumentLayout";
  // BusinessDate falls back to the DateTime element when the request has no BusinessDate, so both
  // members then hold the same value.
  BusinessDate = GetNodeValueAsDateTime(node, HasNode(node, "BusinessDate") ? "BusinessDate" : "DateTime");
  ReceiptType = DecodeReceiptType(GetNodeValueAsString(node, "Type"));
  ReceiptSubtype = GetNodeValueAsString(node, "SubType");
  ReceiptTypeDescription = GetNodeValueAsString(node, "ReceiptTypeDescription");
  ExternalReference = GetNodeValueAsString(node, "ExternalReference");
  StoreCode = GetNodeValueAsString(node, "StoreCode");
  StoreAddress = GetNodeValueAsString(node, "StoreAddress");
  StoreZipCode = GetNodeValueAsString(node, "StoreZipCode");
  StoreCity = GetNodeValueAsString(node, "StoreCity");
  TillCode = GetNodeValueAsString(node, "TillCode");
  ReceiptNumber = GetNodeValueAsString(node, "Number");
  ReceiptDateTime = GetNodeValueAsDateTime(node, "DateTime");
  ReceiptZReportNumber = GetNodeValueAsString(node, "ZReportNumber");
  DeviceSerialNumber = GetNodeValueAsString(node, "DeviceSerialNumber");
  InvoiceNumber = GetNodeValueAsString(node, "InvoiceNumber");
  InvoiceDateTime = GetNodeValueAsDateTime(node, "InvoiceDateTime");
  TotalAmount = GetNodeValueAsCurrency(node, "TotalAmount");
  TipAmount = GetNodeValueAsCurrency(node, "TipAmount");
  CountryCode = GetNodeValueAsString(node, "CountryCode");
  FiscalAreaCode = GetNodeValueAsString(node, "FiscalAreaCode");
  CompanyCode = GetNodeValueAsString(node, "CompanyCode");
  CompanyTaxCode = GetNodeValueAsString(node, "CompanyTaxCode");
  OperatorCode = GetNodeValueAsString(node, "OperatorCode");
  ReceiptBarcode = GetNodeValueAsString(node, "ReceiptBarcode");
  CurrencyCode = GetNodeValueAsString(node, "CurrencyCode");
  CustomerCode = GetNodeValueAsString(node, "CustomerCode");
  CustomerCard = GetNodeValueAsString(node, "CustomerCard");
  CustomerBusinessName = GetNodeValueAsString(node, "CustomerBusinessName");
  CustomerName = GetNodeValueAsString(node, "CustomerName");
  CustomerSurname = GetNodeValueAsString(node, "CustomerSurname");
  CustomerAddress = GetNodeValueAsString(node, "CustomerAddress");
  CustomerZipCode = GetNodeValueAsString(node, "CustomerZIPCode");
  // The ZIP spelling is tried first and the mixed-case one only when that gives an empty string;
  // the writer emits CustomerZIPCode.
  if (CustomerZipCode.empty()) CustomerZipCode = GetNodeValueAsString(node, "CustomerZipCode");
  CustomerCity = GetNodeValueAsString(node, "CustomerCity");
  CustomerProvince = GetNodeValueAsString(node, "CustomerProvince");
  CustomerCountry = GetNodeValueAsString(node, "CustomerCountry");
  CustomerCountryDescription = GetNodeValueAsString(node, "CustomerCountryDescription");
  CustomerTaxCode = GetNodeValueAsString(node, "CustomerTaxCode");
  CustomerFiscalCode = GetNodeValueAsString(node, "CustomerFiscalCode");
  CustomerIdType = DecodeCustomerIdType(GetNodeValueAsString(node, "CustomerIdType"));
  CustomerIdNumber = GetNodeValueAsString(node, "CustomerIdNumber");
  CustomerIdCountry = GetNodeValueAsString(node, "CustomerIdCountry");
  CustomerEmail = GetNodeValueAsString(node, "CustomerIdEmail");
  CustomerMobileNumber = GetNodeValueAsString(node, "CustomerMobileNumber");
  CustomerDateOfBirth = GetNodeValueAsDate(node, "CustomerDateOfBirth");
  LotteryIdCode = GetNodeValueAsString(node, "LotteryIdCode");
  ToBeInvoiced = GetNodeValueAsBoolean(node, "ToBeInvoiced", false);
  SendByEmail = GetNodeValueAsBoolean(node, "SendByEmail", false);
  EmailReference = GetNodeValueAsString(node, "EmailReference");
  EmailRecipients = GetNodeValueAsString(node, "EmailRecipients");
  // PrintReceipt is the one top-level flag here that defaults to true when absent.
  PrintReceipt = GetNodeValueAsBoolean(node, "PrintReceipt", true);
  IsReprint = GetNodeValueAsBoolean(node, "IsReprint", false);

  // OriginalReceipt, Headers, TrailerMessages and LeaderLines are optional and add nothing when
  // absent; Lines, Taxes and Payments go through RequiredChild and throw when missing.
  ReadOriginalReceipt(node, OriginalReceipt);
  // Each element child of Headers adds its text as one header line, whatever its name; the writer
  // names them HeaderLine.
  ForEachElement(FindChild(node, "Headers"),
                 [&](const xml_node& header) { Headers.push_back(GetElementValueAsString(header)); });
  // Lines are read before Taxes and Payments, so a missing Taxes throws with the lines and every
  // earlier member already set.
  ReadLines(RequiredChild(node, "Lines"), *this);
  ReadTaxes(RequiredChild(node, "Taxes"), *this);
  ReadPayments(RequiredChild(node, "Payments"), *this);
  // Trailer messages and leader lines share one reader and differ only in the list they fill.
  ReadMessageLines(FindChild(node, "TrailerMessages"), *this, TrailerMessages);
  ReadMessageLines(FindChild(node, "LeaderLines"), *this, LeaderLines);
}

}  // namespace vrtf
