#include "FiscalProcessor.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <pugixml.hpp>

#include "SaleTotal.h"

#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "dbproxy/ScaffarinoProxy.h"
#include "globalblue/FiscalDatabase.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf::fiscalprocessor {
namespace {

using tVR_XMLUtils::FindChild;
using tVR_XMLUtils::GetNodeValueAsString;

constexpr const char* kApplicationName = "Reference Fiscal Processor";
// One row, the last invoice number given out. Kept apart from Receipts, so that deleting fiscal
// receipts never makes a number come round again.
constexpr const char* kCounterTable = "FiscalInvoiceCounter";

// The request's document element after checking that it is a request for aMethod.
pugi::xml_node ReadRequest(const std::string& aRequest, const char* aMethod, pugi::xml_document& aDocument) {
  try {
    ParseXmlDocument(aRequest, aDocument);
  } catch (const VrError& e) {
    throw VrError(std::string("Malformed request: ") + e.what());
  }
  pugi::xml_node root = aDocument.document_element();
  if (std::string(root.name()) != "ReceiptPrinterManager")
    throw VrError("Malformed request: the document element is not ReceiptPrinterManager");
  if (GetNodeValueAsString(root, "Method") != aMethod)
    throw VrError(std::string("Malformed request: Method is not ") + aMethod);
  return root;
}

// The fiscal database of the driver's settings file, which this processor shares.
std::unique_ptr<tVR_ScaffarinoProxy> ConnectDatabase() {
  auto proxy = std::make_unique<tVR_ScaffarinoProxy>();
  proxy->ApplicationName = kApplicationName;
  if (!ReadFiscalDatabaseSettings(*proxy))
    throw VrError(std::string("Cannot reach the fiscal database: no settings file ") + kFiscalDatabaseSettingsFile +
                  " in the current folder");
  if (!proxy->Connect()) throw VrError("Cannot reach the fiscal database: " + proxy->ConnectionError);
  return proxy;
}

bool AllDigits(const std::string& aText) {
  return !aText.empty() && aText.find_first_not_of("0123456789") == std::string::npos;
}

// The highest invoice number already in Receipts: where a counter made for an existing database
// starts from.
int64_t HighestRecordedNumber(tVR_ScaffarinoProxy& aDatabase) {
  int64_t highest = 0;
  for (auto row = aDatabase.CreateDataset("select ReceiptNumber from Receipts"); !row->Eof(); row->Next()) {
    const std::string number = row->FieldAsString("ReceiptNumber");
    if (AllDigits(number) && number.size() <= 18) highest = std::max<int64_t>(highest, std::stoll(number));
  }
  return highest;
}

// The next invoice number, inside the caller's write transaction. The first call on a database
// makes the counter, and the uniqueness constraint that keeps any writer from recording a number
// twice.
int64_t NextInvoiceNumber(tVR_ScaffarinoProxy& aDatabase) {
  if (!aDatabase.TableExists(kCounterTable)) {
    aDatabase.CreateDataset(std::string("create table ") + kCounterTable + " (LastNumber bigint not null)");
    try {
      aDatabase.CreateDataset("create unique index FiscalReceiptNumbers on Receipts (ReceiptNumber)");
    } catch (const VrError& e) {
      throw VrError(std::string("Receipts cannot be given unique invoice numbers: ") + e.what());
    }
    aDatabase.CreateDataset(std::string("insert into ") + kCounterTable + " (LastNumber) values (?)",
                            {std::to_string(HighestRecordedNumber(aDatabase))});
  }
  aDatabase.CreateDataset(std::string("update ") + kCounterTable + " set LastNumber = LastNumber + 1");
  auto counter = aDatabase.CreateDataset(std::string("select LastNumber from ") + kCounterTable);
  if (counter->Eof()) throw VrError(std::string("The invoice counter ") + kCounterTable + " has no row");
  const std::string last = counter->FieldAsString("LastNumber");
  counter->Next();
  if (!counter->Eof()) throw VrError(std::string("The invoice counter ") + kCounterTable + " has more than one row");
  if (!AllDigits(last) || last.size() > 18) throw VrError("The invoice counter holds " + last + ", not a number");
  return std::stoll(last);
}

bool IsTestMode(const std::string& aTest) {
  return !aTest.empty() && aTest != "0" && !SameText(aTest, "false");
}

pugi::xml_node AddFiscalLine(pugi::xml_node aTrailer, const char* aKind) {
  pugi::xml_node line = aTrailer.append_child(aKind);
  line.append_attribute("GRFiscalData") = "true";
  return line;
}

void AddText(pugi::xml_node aTrailer, const std::string& aText) {
  pugi::xml_node line = AddFiscalLine(aTrailer, "Text");
  line.append_child("Value").text().set(aText.c_str());
  line.append_child("Size").text().set("1");
  line.append_child("Alignment").text().set(krptUtil::EncodeAlignment(la_center).c_str());
}

void AddQrCode(pugi::xml_node aTrailer, const std::string& aValue) {
  pugi::xml_node line = AddFiscalLine(aTrailer, "Barcode");
  line.append_child("Value").text().set(aValue.c_str());
  line.append_child("Type").text().set(krptUtil::EncodeBarcodeType(bt_QRCODE).c_str());
  line.append_child("HRI").text().set("False");
  line.append_child("Alignment").text().set(krptUtil::EncodeAlignment(la_center).c_str());
  line.append_child("QRCodeMinVersion").text().set("0");
}

// The fiscal receipt: the sale as the receipt writer writes it, numbered, with the fiscal data
// lines at the end of its trailer, inside a document element of its own.
std::string FiscalReceiptDocument(const kReceipt& aSale, const std::string& aTimeText, bool aTestMode) {
  pugi::xml_document sale;
  ParseXmlDocument(aSale.Serialize(), sale);
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node receipt = document.append_child("FiscalReceipt").append_copy(sale.document_element());
  pugi::xml_node trailer = FindChild(receipt, "TrailerMessages");
  AddText(trailer, "FISCAL INVOICE " + aSale.InvoiceNumber);
  AddText(trailer, FormatShortDate(aSale.InvoiceDateTime) + " " + aTimeText.substr(11, 8));
  if (aTestMode) AddText(trailer, "TEST - NO FISCAL VALUE");
  AddQrCode(trailer, "INV=" + aSale.InvoiceNumber + ";DT=" + aTimeText + ";RCPT=" + aSale.ReceiptNumber +
                         ";TOTAL=" + aSale.TotalAmount.ToString());
  return XmlToString(document);
}

std::string Reply(const std::string& aInvoiceNumber, const std::string& aTimeText) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node receipt = document.append_child("ReceiptPrinterManager").append_child("Receipt");
  receipt.append_child("InvoiceNumber").text().set(aInvoiceNumber.c_str());
  receipt.append_child("InvoiceDateTime").text().set(aTimeText.c_str());
  return XmlToString(document);
}

}  // namespace

int32_t FiscalProcessor::Open(const std::string& aRequest) {
  pugi::xml_document document;
  pugi::xml_node root = ReadRequest(aRequest, "OPEN", document);
  ConnectDatabase();
  pugi::xml_node parameters = FindChild(root, "Parameters");
  Session session{GetNodeValueAsString(root, "LogId"), GetNodeValueAsString(parameters, "ApiKey"),
                  GetNodeValueAsString(parameters, "Test")};
  fSessions[++fLastHandle] = session;
  return fLastHandle;
}

std::string FiscalProcessor::ProcessReceipt(const std::string& aRequest) {
  pugi::xml_document document;
  pugi::xml_node root = ReadRequest(aRequest, "PROCESSRECEIPT", document);
  std::string handleText = GetNodeValueAsString(root, "Handle");
  int32_t handle = 0;
  auto session = TryStrToInt(handleText, handle) ? fSessions.find(handle) : fSessions.end();
  if (session == fSessions.end()) throw VrError("Unknown handle " + handleText);
  pugi::xml_node receiptNode = FindChild(root, "Receipt");
  if (!receiptNode) throw VrError("Malformed request: no Receipt element");
  kReceipt sale;
  sale.SetSupportSpecialChars(true);
  try {
    sale.Deserialize(receiptNode);
  } catch (const VrError& e) {
    throw VrError(std::string("Malformed request: ") + e.what());
  }
  CheckSaleTotal(sale);

  std::unique_ptr<tVR_ScaffarinoProxy> database = ConnectDatabase();
  // The number is taken and recorded in one transaction that holds the write lock throughout, so
  // two sales can never be given the same one.
  tVR_WriteTransaction transaction(*database);
  char number[24];
  std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(NextInvoiceNumber(*database)));
  // The time is kept as the text that goes into the database and the reply, so both match exactly.
  const std::string timeText = FormatXmlDateTime(Now(), true);
  sale.InvoiceNumber = number;
  sale.InvoiceDateTime = DecodeDateTimeText(timeText);
  if (sale.ReceiptNumber.empty()) sale.ReceiptNumber = number;

  std::string fiscalReceipt = FiscalReceiptDocument(sale, timeText, IsTestMode(session->second.Test));
  database->CreateDataset("insert into Receipts (ReceiptNumber, ReceiptDateTime, Receipt) values (?, ?, ?)",
                          {sale.InvoiceNumber, timeText, fiscalReceipt});
  transaction.Commit();
  return Reply(sale.InvoiceNumber, timeText);
}

FiscalProcessor& Processor() {
  static FiscalProcessor processor;
  return processor;
}

}  // namespace vrtf::fiscalprocessor
