#pragma once
// A small synchronous driver for one serial port: open, line parameters, timed reads, writes,
// purge and the DTR and RTS lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/VrError.h"
#include "platform/SerialDevice.h"

namespace vrtf {

// In this order they are the parity and stop-bit codes of the port's state block.
enum class TParity { ptNone, ptOdd, ptEven, ptMark, ptSpace };
enum class TStopBits { sbOne, sbOneHalf, sbTwo };

class TComPortException : public VrError {
 public:
  using VrError::VrError;
};

class TComPort {
 public:
  // Port n of the "COMn" naming (COM1 is /dev/ttyS0). None of the constructors opens the port.
  explicit TComPort(uint32_t ncom);
  TComPort(uint32_t ncom, uint32_t baud);
  TComPort(uint32_t ncom, uint32_t baud, uint8_t data, TStopBits stop, TParity parity);
  // Any other serial device by its path (USB adapters such as /dev/ttyUSB0, pseudo-terminals).
  TComPort(std::string aDevicePath, uint32_t baud, uint8_t data, TStopBits stop, TParity parity);
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // Raises "COMn is not a valid COM port." when the device does not exist and "Cannot open COMn
  // (error #e)." with the system error number otherwise (16: held by another program, 13: no
  // permission); then applies the line parameters.
  void Open();
  // Purges and closes; the port counts as closed afterwards in every case.
  void Close();

  // Reads up to nbytes, waiting at most timeout ms in all and, once a byte has come, at most 100 ms
  // for the next. A timeout of 0 keeps the one applied last (none yet: take what is waiting).
  // Returns the count, 0 when nothing came in time, or -1 with the system error number in ErrorCode
  // (the only case that writes it; a line that went away gives 5).
  int32_t Read(void* buffer, uint32_t nbytes, uint32_t timeout, uint32_t& ErrorCode);
  // Sends every byte of S; raises "Write to com port failed." when the port refuses or takes
  // nothing for kWriteStallLimitMs. True when every byte went out.
  bool WriteText(std::string_view S);
  void SetLineParameters(uint32_t baud, uint8_t data, TStopBits stop, TParity pty);
  // Bytes waiting to be read; 0 when the port cannot say.
  int32_t GetBytesPending();
  // Drops what is waiting in both directions; nothing on a closed port.
  void ClearBuffers();
  void SetDTR(bool assert);
  void SetRTS(bool assert);

  uint32_t ComNumber() const { return fComNumber; }
  // "COMn", or the device path when the port was named by one.
  const std::string& PortName() const { return fPortName; }
  const std::string& DevicePath() const { return fDevicePath; }
  uint32_t BaudRate() const { return fBaudRate; }
  uint8_t DataBits() const { return fDataBits; }
  TStopBits StopBits() const { return fStopBits; }
  TParity Parity() const { return fParity; }
  bool ComIsOpen() const { return fComIsOpen; }
  // The system error number of the last failed open, read or write.
  int LastSystemError() const { return fLastSystemError; }
  std::string DriverVersion() const { return "1.0"; }

  static constexpr uint32_t kIntervalTimeoutMs = 100;
  static constexpr uint32_t kWriteStallLimitMs = 5000;

 private:
  static constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

  platform::SerialDevice fDevice;
  uint32_t fComNumber = 0;
  std::string fPortName;
  std::string fDevicePath;
  uint32_t fBaudRate = 9600;
  uint8_t fDataBits = 8;
  TStopBits fStopBits = TStopBits::sbOne;
  TParity fParity = TParity::ptNone;
  bool fComIsOpen = false;
  uint32_t fAppliedTimeout = kNoTimeout;
  int fLastSystemError = 0;
};

}  // namespace vrtf
