// Serial and spooler printers, reached through the library's own device channels.
#include <memory>

#include "PrinterSink.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "io/Connection.h"
#include "io/IOHandlerSerial.h"
#include "io/IOHandlerSpool.h"
#include "platform/PrintSpooler.h"

namespace vrtf::printer {
namespace {

// An empty setting takes the usual receipt printer line (9600 8N1); a given one must be a number.
int32_t SerialNumber(const std::string& aText, const char* aName, int32_t aDefault) {
  if (aText.empty()) return aDefault;
  int32_t value = 0;
  if (!TryStrToInt(aText, value) || value < 0)
    throw VrError(std::string("Serial connection ") + aName + " '" + aText + "' is not a number");
  return value;
}

// The channel keeps no log here: the manager answers every failure in its reply.
class SerialPrinterSink : public PrinterSink {
 public:
  SerialPrinterSink(const PrinterConnection& aSettings, int aConnectTimeoutMs, int aReadTimeoutMs) {
    if (aSettings.SerialPort.empty())
      throw VrError("Serial connection without a SerialPort (COMn or the device's path)");
    connection_.ConnectionType = vrConnectionType::Serial;
    connection_.SerialPort = aSettings.SerialPort;
    connection_.Speed = SerialNumber(aSettings.Speed, "Speed", 9600);
    connection_.DataBits = SerialNumber(aSettings.DataBits, "DataBits", 8);
    connection_.StopBits = SerialNumber(aSettings.StopBits, "StopBits", 1);
    connection_.Parity = aSettings.Parity.empty() ? vrParity::None : kConnection::ConvertParity(aSettings.Parity);
    connection_.SetConnectTimeOut(aConnectTimeoutMs);
    connection_.SetReadTimeOut(aReadTimeoutMs);
    channel_ = std::make_unique<kIOHandler_Serial>(&connection_, "", "");
    channel_->Connect();
  }
  // Closing the port drops what it has not sent yet: a slow line may still be sending the last
  // document, so the bytes are let out first.
  ~SerialPrinterSink() override { channel_->ComPort().WaitSent(); }

  void Write(std::string_view aBytes) override {
    try {
      channel_->WriteBytes(aBytes);
    } catch (const TComPortException& e) {
      throw VrError("Printer " + channel_->ComPort().PortName() + " took no data: " + e.what());
    }
  }
  // "Serial /dev/ttyUSB0 9600 8N1": the line as the port was set.
  std::string Describe() const override {
    const TComPort& port = channel_->ComPort();
    const char parity = port.Parity() == TParity::ptEven ? 'E' : port.Parity() == TParity::ptOdd ? 'O' : 'N';
    return "Serial " + port.PortName() + " " + std::to_string(port.BaudRate()) + " " +
           std::to_string(port.DataBits()) + parity + (port.StopBits() == TStopBits::sbTwo ? "2" : "1");
  }

 private:
  kConnection connection_;
  std::unique_ptr<kIOHandler_Serial> channel_;
};

// Every document is one raw job on the queue, so the print server passes the bytes on unchanged.
class SpoolPrinterSink : public PrinterSink {
 public:
  SpoolPrinterSink(const PrinterConnection& aSettings, int aConnectTimeoutMs, int aReadTimeoutMs) {
    if (aSettings.PrinterName.empty()) throw VrError("Spool connection without a PrinterName (the print queue)");
    connection_.ConnectionType = vrConnectionType::Spool;
    connection_.SetConnectTimeOut(aConnectTimeoutMs);
    connection_.SetReadTimeOut(aReadTimeoutMs);
    connection_.PrinterName = FindQueue(aSettings.PrinterName, {aConnectTimeoutMs, aReadTimeoutMs});
    channel_ = std::make_unique<kIOHandler_Spool>(&connection_, "", "");
    channel_->OutputType = vrSpoolOutputType::Raw;
  }

  void Write(std::string_view aBytes) override {
    if (!channel_->WriteBytes(aBytes))
      throw VrError("Print queue " + connection_.PrinterName + " took no job: " + channel_->ErrorMessage());
  }
  std::string Describe() const override { return "Spool " + connection_.PrinterName; }

 private:
  // Checked at OPEN, as a TCP printer is connected then: a wrong name or a silent print server
  // shows before the first document. The server's own spelling is kept.
  static std::string FindQueue(const std::string& aName, const platform::PrintServerWaits& aWaits) {
    std::vector<std::string> queues;
    try {
      queues = platform::InstalledPrinters(aWaits);
    } catch (const std::runtime_error& e) {
      throw VrError("Print queue " + aName + " cannot be looked up: " + e.what());
    }
    const std::string wanted = LowerCase(aName);
    for (const std::string& queue : queues)
      if (LowerCase(queue) == wanted) return queue;
    throw VrError("Print queue " + aName + " does not exist on the print server");
  }

  kConnection connection_;
  std::unique_ptr<kIOHandler_Spool> channel_;
};

}  // namespace

std::unique_ptr<PrinterSink> OpenSerialPrinterSink(const PrinterConnection& aConnection, int aConnectTimeoutMs,
                                                   int aReadTimeoutMs) {
  return std::make_unique<SerialPrinterSink>(aConnection, aConnectTimeoutMs, aReadTimeoutMs);
}

std::unique_ptr<PrinterSink> OpenSpoolPrinterSink(const PrinterConnection& aConnection, int aConnectTimeoutMs,
                                                  int aReadTimeoutMs) {
  return std::make_unique<SpoolPrinterSink>(aConnection, aConnectTimeoutMs, aReadTimeoutMs);
}

}  // namespace vrtf::printer
