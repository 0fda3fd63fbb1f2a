#pragma once
// Where the printer bytes of a job go. One sink for each connection type; a job opens its sink at
// OPEN, writes one document at each PRINTNFR and drops it at CLOSE. Serial and spooler printers
// come as further sinks.
#include <memory>
#include <string>
#include <string_view>

#include "ManagerRequest.h"

namespace vrtf::printer {

class PrinterSink {
 public:
  virtual ~PrinterSink() = default;
  // Sends the bytes in full or raises VrError.
  virtual void Write(std::string_view aBytes) = 0;
  // What the sink writes to, for replies and messages ("TCP 127.0.0.1:9100", "File /dev/usb/lp0").
  virtual std::string Describe() const = 0;
};

// Opens the sink the connection names: "TCP" (Address, Port) or "File" (Address is the path),
// type compared without regard to letter case. Raises VrError with the reason.
std::unique_ptr<PrinterSink> OpenPrinterSink(const PrinterConnection& aConnection);

// The raw socket printer. ConnectTimeout bounds the connection, ReadTimeout each write
// (milliseconds; 5000 when empty).
std::unique_ptr<PrinterSink> OpenTcpPrinterSink(const std::string& aAddress, int aPort, int aConnectTimeoutMs,
                                                int aWriteTimeoutMs);

}  // namespace vrtf::printer
