#pragma once
// The hand-off of a Greek sale to the shop's fiscal processor library, and the values of the fiscal
// receipt that the hand-off's database lookup found.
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

// Loads the processor library (Processor + ".dll", once per process and name), sends it OPEN and
// PROCESSRECEIPT with aReceipt, and looks the fiscal receipt it made up in the fiscal database, which
// fills FiscalReceiptXml. Every step's request and the reply go to aLog. Returns true; every failure
// is raised. Without a processor it does nothing and returns true.
bool RunFiscalProcessorHandOff(const FiscalProcessorSettings& aSettings, const kReceipt& aReceipt,
                               const vrWriteLogEvent& aLog);

// The text of the child aName of the Receipt element below FiscalReceiptXml's document element.
// Empty when FiscalReceiptXml is empty or has no document element, when Receipt or the child is
// missing, and for an empty name. Raises the XML parser's message for malformed XML, and the
// reader's message for an element that holds more than text.
std::string FiscalReceiptValue(std::string_view aName);

}  // namespace vrtf
