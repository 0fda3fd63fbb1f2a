#pragma once
// The ReceiptPrinterManager envelope the driver sends: driver, log id, printer connection,
// parameters, handle, method and, for PRINTNFR, the NFReceipt print document.
#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrtf::printer {

inline constexpr const char* kManagerDriver = "VRRP_GENERIC_10";

enum class ManagerMethod { Open, PrintNonFiscal, Close };

// The Connection element, values as sent (texts); the sinks interpret them.
struct PrinterConnection {
  std::string Type, ConnectTimeout, ReadTimeout, Address, Port, URL, AuthType, User, Password, SerialPort,
      Speed, DataBits, Parity, StopBits, LibraryName, PrinterName;
};

struct ManagerRequest {
  std::string LogId;
  PrinterConnection Connection;
  // Children of Parameters in document order.
  std::vector<std::pair<std::string, std::string>> Parameters;
  std::optional<int32_t> Handle;
  ManagerMethod Method = ManagerMethod::Open;
  std::string MethodName;
  // The whole parsed envelope; PRINTNFR reads its NFReceipt from it.
  pugi::xml_document Document;

  // Value of the parameter of that name (letter case ignored), empty when absent.
  std::string Parameter(std::string_view aName) const;
};

// Parses and checks the envelope. Raises VrError with the message that goes back to the host:
// malformed XML, another root or driver, an unknown method, a handle that is not a number.
void ParseManagerRequest(std::string_view aText, ManagerRequest& aRequest);

}  // namespace vrtf::printer
