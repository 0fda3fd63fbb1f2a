#pragma once
// The channel of connection type Serial: a serial port through TComPort. It sends text, reads a
// given number of characters or up to a terminator within the read time-out, and logs the traffic.
#include <memory>
#include <string_view>

#include "io/IOHandler.h"
#include "io/SerialDriver.h"
#include "io/StreamText.h"

namespace vrtf {

class kIOHandler_Serial : public kIOHandler {
 public:
  // SerialPort "COMn" names port n (/dev/ttyS(n-1)); a value starting with "/" is the device path
  // itself. Raises "Parity invalid", "Stop Bits n invalid", or the integer conversion error for a
  // port number that is none. The port stays closed.
  kIOHandler_Serial(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName);
  ~kIOHandler_Serial() override;

  std::string ClassName() const override { return "kIOHandler_Serial"; }
  bool GetConnected() override;
  // Logs the line parameters and opens the port; the driver's errors pass to the caller.
  bool Connect() override;
  bool Disconnect() override;
  void ClearBuffers() override;
  // Sends the message in the ANSI code page.
  bool Write(const std::string& aMessage) override;
  // Sends the bytes unchanged (printer commands, pictures); logs and raises like Write.
  bool WriteBytes(std::string_view aBytes);
  // Reads byte by byte until a terminator has come, the read time-out expires or kReadLimitBytes
  // have come.
  std::string ReadUpTo(const std::string& aChars) override;
  // Reads until aCharsNum bytes (at most kReadLimitBytes) have come or the read time-out expires.
  std::string ReadChars(int32_t aCharsNum) override;
  std::string ReadAll() override;
  std::string DecodeError(int32_t) override { return ""; }
  bool InputBufferContainsData() override;
  void SetParameter(const std::string&, const std::string&) override {}

  TComPort& ComPort() { return *fComPort; }

 private:
  bool Send(std::string_view aBytes);
  // One byte within at most 100 ms and what is left of the read time-out. False when none came;
  // a failed read also logs "Read Error" and records the failure.
  bool ReadByte(const ReadClock& aClock, std::string& aBytes, bool& aFailed);
  // How a read ended: "Read Timeout" or "Read Limit" (recorded as the error state too), or "Read"
  // with what came; an error line after a failed read.
  enum class ReadEnd { Complete, TimedOut, Limited, Failed };
  void LogResult(ReadEnd aEnd, const std::string& aBytes);

  std::unique_ptr<TComPort> fComPort;
};

}  // namespace vrtf
