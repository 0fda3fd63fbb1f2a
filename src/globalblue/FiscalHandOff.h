#pragma once
// The hand-off of a Greek sale to the shop's fiscal processor library, and the fiscal receipt of a
// sale as the fiscal database holds it.
#include <string>
#include <string_view>

#include "base/BaseDefs.h"

namespace vrtf {

class kDeviceHandler;
class kReceipt;

// What the request that opened a device says about its fiscal processor; kept for the device's
// lifetime.
struct FiscalProcessorSettings {
  std::string LogId;
  std::string Processor;  // FPProcessor; empty when the shop runs no fiscal processor
  std::string ApiKey;     // FPApiKey, passed on unchanged
  std::string Test;       // FPTest, passed on unchanged
};

FiscalProcessorSettings ReadFiscalProcessorSettings(const kDeviceHandler& aHandler);

// Greek receipts are the fiscal ones: CountryCode GR or EL, without regard to case.
bool IsGreekReceipt(const kReceipt& aReceipt);

// Loads the processor library (Processor + ".dll", once per process and name), sends it OPEN and
// PROCESSRECEIPT with aReceipt, and looks the fiscal receipt it made up in the fiscal database.
// Returns that fiscal receipt's XML text, empty when the lookup found none (aLog says why). Every
// step's request and the reply go to aLog; every failure is raised. Without a processor it does
// nothing and returns the empty text.
std::string RunFiscalProcessorHandOff(const FiscalProcessorSettings& aSettings, const kReceipt& aReceipt,
                                      const vrWriteLogEvent& aLog);

// The fiscal receipt of the sale that a REPRINT or VOID names: looked up by
// References/OriginalReceipt/InvoiceNumber, else by the receipt's own InvoiceNumber, and by the
// matching InvoiceDateTime only when it is set. Empty for a receipt that is not Greek; empty too,
// with the reason in aLog, when there is no number, no settings file, no row or the lookup fails.
std::string FiscalReceiptOfOriginalSale(const kReceipt& aReceipt, const vrWriteLogEvent& aLog);

// The text of the child aName of the Receipt element below aFiscalReceipt's document element.
// Empty when aFiscalReceipt is empty or has no document element, when Receipt or the child is
// missing, and for an empty name. Raises the XML parser's message for malformed XML, and the
// reader's message for an element that holds more than text.
std::string FiscalReceiptValue(const std::string& aFiscalReceipt, std::string_view aName);

}  // namespace vrtf
