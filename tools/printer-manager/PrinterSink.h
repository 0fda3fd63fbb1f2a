#pragma once
// Where the printer bytes of a job go. One sink for each connection type; a job opens its sink at
// OPEN, writes one document at each PRINTNFR and drops it at CLOSE.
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

// Opens the sink the connection names: "TCP" (Address, Port), "File" (Address is the path),
// "Serial" (SerialPort, Speed, DataBits, Parity, StopBits) or "Spool" (PrinterName), type compared
// without regard to letter case. Raises VrError with the reason.
std::unique_ptr<PrinterSink> OpenPrinterSink(const PrinterConnection& aConnection);

// The raw socket printer. ConnectTimeout bounds the connection, ReadTimeout each write
// (milliseconds; 5000 when empty).
std::unique_ptr<PrinterSink> OpenTcpPrinterSink(const std::string& aAddress, int aPort, int aConnectTimeoutMs,
                                                int aWriteTimeoutMs);

// The serial printer, through the serial channel; an empty line setting takes 9600 8N1.
std::unique_ptr<PrinterSink> OpenSerialPrinterSink(const PrinterConnection& aConnection, int aConnectTimeoutMs,
                                                   int aReadTimeoutMs);
// A queue of the print server; each document is one raw job. ConnectTimeout bounds the
// connection to the server, ReadTimeout each wait for it to take or answer anything.
std::unique_ptr<PrinterSink> OpenSpoolPrinterSink(const PrinterConnection& aConnection, int aConnectTimeoutMs,
                                                  int aReadTimeoutMs);

}  // namespace vrtf::printer
