#pragma once
// A serial line: open by path, line settings, timed reads, writes, purge and the modem lines.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrtf::platform {

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneHalf, Two };

struct SerialLine {
  uint32_t BaudRate = 9600;
  uint8_t DataBits = 8;
  SerialStopBits StopBits = SerialStopBits::One;
  SerialParity Parity = SerialParity::None;
};

// The device path of port n of the "COMn" naming: COM1 is /dev/ttyS0.
std::string ComPortDevicePath(uint32_t aNumber);

class SerialDevice {
 public:
  SerialDevice() = default;
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens the line for reading and writing, held by this object alone (a second open fails with
  // kErrorBusy) and never as the controlling terminal. Returns 0 or the system error number.
  int Open(const std::string& aPath);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The line as the port reports it. False when the port cannot say (not a serial line).
  bool GetLine(SerialLine& aLine) const;
  // Raw binary mode (no echo, no line editing, no byte translation) with the given line; flow
  // control (IXON, IXOFF, IXANY, CRTSCTS and the start and stop characters) is kept as the port
  // reports it. False with the reason when the port refuses or this system cannot do it (1.5 stop
  // bits, an unknown speed).
  bool SetLine(const SerialLine& aLine, std::string& aReason);

  // Reads up to aCount bytes. Waits at most aTotalTimeoutMs in all; once a byte has come, also
  // returns when aIntervalMs pass without another. Returns the count (0 when nothing came in
  // time) or -1 with the system error number in aError; a line that hung up gives kErrorIo.
  int Read(void* aBuffer, size_t aCount, uint32_t aTotalTimeoutMs, uint32_t aIntervalMs, int& aError);
  // Writes every byte; gives up when the port takes nothing for aStallLimitMs. Returns the count
  // written, or -1 with the system error number in aError.
  long Write(const void* aData, size_t aCount, uint32_t aStallLimitMs, int& aError);

  // Waits until the line has sent what was written; gives up when nothing more goes out for
  // aStallLimitMs (flow control held). True when the output is empty.
  bool WaitSent(uint32_t aStallLimitMs);
  // Drops what is waiting in both directions.
  bool Purge();
  bool SetDTR(bool aOn);
  bool SetRTS(bool aOn);
  // Bytes received and not yet read; -1 when the port cannot say.
  int BytesPending() const;

 private:
  int fd_ = -1;
};

}  // namespace vrtf::platform
