#pragma once
// Requests to the receipt printer manager library: the ReceiptPrinterManager envelope, the call of
// its Process export and the handle its reply carries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "receipt/NFReceipt.h"

namespace vrtf {

class kDeviceHandler;
class kIOHandler;

inline constexpr const char* kPrinterManagerLibrary = "VrReceiptPrinterManager.dll";
inline constexpr const char* kPrinterManagerDriver = "VRRP_GENERIC_10";

// The printer settings of a device, taken from the request that opened it.
struct PrinterSettings {
  std::string LogId;
  // The FP... connection parameters in the order of kPrinterConnectionElements.
  std::vector<std::string> Connection;
  std::string Protocol;
  std::optional<std::string> Layout;  // only when the opening request has a Layout parameter

  static PrinterSettings FromRequest(const kDeviceHandler& aRequest);
};

// The Connection children of the envelope, in order; each one's value is the request parameter
// "FP" + its name.
inline constexpr const char* kPrinterConnectionElements[] = {
    "Type", "ConnectTimeout", "ReadTimeout", "Address", "Port", "URL", "AuthType", "User",
    "Password", "SerialPort", "Speed", "DataBits", "Parity", "StopBits", "LibraryName", "PrinterName"};

// The envelope for aMethod ("OPEN", "PRINTNFR", "CLOSE"). aDocument may be null; aHandle -1 sends
// no Handle. Only the document's body lines are sent. Values are escaped by the XML writer.
std::string BuildPrinterManagerRequestText(const PrinterSettings& aSettings, const kNFReceipt* aDocument,
                                           const char* aMethod, int32_t aHandle);

// What the printer manager answered to one request.
struct PrinterManagerAnswer {
  int32_t Handle = -1;  // the reply's Handle when its Error is exactly "False", else -1
  // Empty when its Error is exactly "False"; else "Printer manager <Method> failed: " and the
  // reason: Process's error text, else the reply's ErrorMessage, else "Error=<value>".
  std::string Failure;
};

// Logs the request ("PrintOnGeneric"), loads the printer manager once per process, calls its
// Process export and logs the answer ("PrintOnGeneric Reply"). Warning elements of a successful
// reply are logged with it and change nothing. Raises when the library cannot be loaded or lacks
// Process.
PrinterManagerAnswer CallPrinterManager(kIOHandler& aLog, const char* aMethod, const std::string& aRequest);

// BuildPrinterManagerRequestText, then CallPrinterManager.
PrinterManagerAnswer BuildPrinterManagerRequest(const PrinterSettings& aSettings, kIOHandler& aLog,
                                                const kNFReceipt* aDocument, const char* aMethod, int32_t aHandle);

}  // namespace vrtf
