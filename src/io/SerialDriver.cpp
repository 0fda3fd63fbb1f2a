/*
 * Wraps a platform::SerialDevice as a synchronous serial port. The constructors only record the
 * port name and line parameters; Open opens the device and applies them through SetLineParameters.
 * Read, WriteText, SetDTR and SetRTS throw unless Open has succeeded. fAppliedTimeout carries the
 * last read time-out from one Read to the next, and fLastSystemError keeps the system error of the
 * last failed open, read or write. The destructor closes a port left open.
 */
#include "io/SerialDriver.h"

#include "platform/SystemError.h"

namespace vrtf {
namespace {

// ptNone and any unlisted value map to no parity.
platform::SerialParity ToPlatform(TParity aParity) {
  switch (aParity) {
    case TParity::ptOdd: return platform::SerialParity::Odd;
    case TParity::ptEven: return platform::SerialParity::Even;
    case TParity::ptMark: return platform::SerialParity::Mark;
    case TParity::ptSpace: return platform::SerialParity::Space;
    default: return platform::SerialParity::None;
  }
}

// sbOne and any unlisted value give one stop bit.
platform::SerialStopBits ToPlatform(TStopBits aStopBits) {
  switch (aStopBits) {
    case TStopBits::sbOneHalf: return platform::SerialStopBits::OneHalf;
    case TStopBits::sbTwo: return platform::SerialStopBits::Two;
    default: return platform::SerialStopBits::One;
  }
}

}  // namespace

// The device path comes from platform::ComPortDevicePath, while "COM" plus the number is the name
// used in messages; 3 gives "COM3".
TComPort::TComPort(uint32_t ncom)
    : fComNumber(ncom), fPortName("COM" + std::to_string(ncom)), fDevicePath(platform::ComPortDevicePath(ncom)) {}

TComPort::TComPort(uint32_t ncom, uint32_t baud) : TComPort(ncom) { fBaudRate = baud; }

TComPort::TComPort(uint32_t ncom, uint32_t baud, uint8_t data, TStopBits stop, TParity parity) : TComPort(ncom) {
  fBaudRate = baud;
  fDataBits = data;
  fStopBits = stop;
  fParity = parity;
}

// fPortName is declared before fDevicePath, so it copies the path before the move empties
// aDevicePath. ComNumber stays 0 for such a port.
TComPort::TComPort(std::string aDevicePath, uint32_t baud, uint8_t data, TStopBits stop, TParity parity)
    : fPortName(aDevicePath), fDevicePath(std::move(aDevicePath)), fBaudRate(baud), fDataBits(data),
      fStopBits(stop), fParity(parity) {}

TComPort::~TComPort() {
  if (fComIsOpen) Close();
}

void TComPort::Open() {
  // COM0 names no device at all.
  const int error = fPortName == "COM0" ? platform::kErrorNotFound : fDevice.Open(fDevicePath);
  if (error != 0) fLastSystemError = error;
  if (error == platform::kErrorNotFound) throw TComPortException(fPortName + " is not a valid COM port.");
  if (error != 0) throw TComPortException("Cannot open " + fPortName + " (error #" + std::to_string(error) + ").");
  // If the line parameters cannot be applied, the device is closed again and the exception passes
  // on, so the port never counts as open with unknown settings.
  try {
    SetLineParameters(fBaudRate, fDataBits, fStopBits, fParity);
  } catch (...) {
    fDevice.Close();
    throw;
  }
  fComIsOpen = true;
  // A fresh open forgets any earlier time-out, so a Read with timeout 0 only takes what is already
  // waiting.
  fAppliedTimeout = kNoTimeout;
}

void TComPort::Close() {
  if (fComIsOpen) {
    // Purging before closing drops bytes still queued in either direction.
    fDevice.Purge();
    fDevice.Close();
  }
  fComIsOpen = false;
}

void TComPort::SetLineParameters(uint32_t baud, uint8_t data, TStopBits stop, TParity pty) {
  platform::SerialLine line;
  if (!fDevice.GetLine(line)) throw TComPortException("GetCommState failed!");
  line.BaudRate = baud;
  line.DataBits = data;
  line.StopBits = ToPlatform(stop);
  line.Parity = ToPlatform(pty);
  std::string reason;
  if (!fDevice.SetLine(line, reason)) throw TComPortException("SetCommState failed! " + reason);
  // The recorded parameters change only after SetLine succeeds, so a failure leaves them as they
  // were.
  fBaudRate = baud;
  fDataBits = data;
  fStopBits = stop;
  fParity = pty;
}

int32_t TComPort::Read(void* buffer, uint32_t nbytes, uint32_t timeout, uint32_t& ErrorCode) {
  if (!fComIsOpen) throw TComPortException("Cannot read because COM port is not open.");
  // A nonzero timeout becomes the sticky one. For example, Read with 500 and then Read with 0 both
  // wait up to 500 ms; kNoTimeout becomes a total of 0.
  if (timeout != 0 && timeout != fAppliedTimeout) fAppliedTimeout = timeout;
  const uint32_t total = fAppliedTimeout == kNoTimeout ? 0 : fAppliedTimeout;
  int error = 0;
  const int count = fDevice.Read(buffer, nbytes, total, kIntervalTimeoutMs, error);
  if (count < 0) {
    fLastSystemError = error;
    ErrorCode = static_cast<uint32_t>(error);
    return -1;
  }
  return count;
}

bool TComPort::WriteText(std::string_view S) {
  if (!fComIsOpen) throw TComPortException("Cannot write because COM port is not open.");
  int error = 0;
  const long written = fDevice.Write(S.data(), S.size(), kWriteStallLimitMs, error);
  if (written < 0) fLastSystemError = error;
  if (written < 0) throw TComPortException("Write to com port failed.");
  // Only a negative count throws; a short write returns false instead.
  return static_cast<size_t>(written) == S.size();
}

int32_t TComPort::GetBytesPending() {
  const int pending = fDevice.BytesPending();
  // A negative answer from the device is reported as 0.
  return pending > 0 ? pending : 0;
}

void TComPort::ClearBuffers() {
  // On a closed port nothing is purged and nothing is thrown.
  if (fComIsOpen && !fDevice.Purge()) throw TComPortException("PurgeComm failed!");
}

void TComPort::SetDTR(bool assert) {
  if (!fComIsOpen) throw TComPortException("SetDTR failed because COM port not open.");
  fDevice.SetDTR(assert);  // lines a port lacks (pseudo-terminals) are left alone
}

void TComPort::SetRTS(bool assert) {
  if (!fComIsOpen) throw TComPortException("SetRTS failed because COM port not open.");
  fDevice.SetRTS(assert);
}

}  // namespace vrtf
