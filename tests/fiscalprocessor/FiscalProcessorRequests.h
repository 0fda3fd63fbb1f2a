#pragma once
// Requests to a fiscal processor, in the form the driver's hand-off sends them.
#include <string>

#include "receipt/Receipt.h"

namespace vrtf::test {

inline std::string FiscalOpenRequest(const std::string& aTest = "0") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ReceiptPrinterManager Version=\"1.0\"><Driver>P</Driver>"
         "<LogId>t</LogId><Connection/><Parameters><Processor>P</Processor><ApiKey>k</ApiKey><Test>" +
         aTest + "</Test></Parameters><Method>OPEN</Method></ReceiptPrinterManager>";
}

inline std::string FiscalProcessRequest(const std::string& aHandle, const std::string& aReceiptXml) {
  std::string receipt = aReceiptXml;
  if (receipt.rfind("<?xml", 0) == 0) receipt = receipt.substr(receipt.find("?>") + 2);
  return "<ReceiptPrinterManager Version=\"1.0\"><Driver>P</Driver><LogId>t</LogId><Connection/><Parameters/>"
         "<Handle>" + aHandle + "</Handle><Method>PROCESSRECEIPT</Method>" + receipt + "</ReceiptPrinterManager>";
}

// A Greek sale of 120.50: one line, and the total that a fiscal processor checks against it.
inline void FillGreekSale(kReceipt& aReceipt, const std::string& aNumber) {
  aReceipt.ReceiptNumber = aNumber;
  aReceipt.CountryCode = "GR";
  aReceipt.CustomerName = "Νίκος";
  aReceipt.TotalAmount = Currency::Parse("120.5");
  aReceipt.Lines.push_back(kReceiptLineProductSale::Build(&aReceipt, "P1", "Bag", Currency::Parse("1"), "pz", "", "2400",
                                                          Currency::Parse("120.5"), Currency::Parse("120.5"), "", ""));
}

}  // namespace vrtf::test
