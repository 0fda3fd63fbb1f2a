/*
 * Drives a Windows COM port through a handle kept as an int in fd_, which is -1 when closed. Open
 * opens the port exclusively and returns 0 or the Windows error code. GetLine and SetLine
 * translate between SerialLine and the port's DCB. Read and Write set the port time-outs on each
 * call and then do synchronous ReadFile and WriteFile. WaitSent polls the output queue until it
 * drains or stalls. Every method checks fd_ first and fails with -1, false or ERROR_INVALID_HANDLE
 * on a closed device.
 */
#include "platform/SerialDevice.h"

#include "platform/SystemError.h"
#include "platform/win32/Monotonic.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

// Reverses the handle-to-int cast made in Open.
HANDLE Port(int aFd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(aFd)); }

// Reads and writes are bounded by the port's own time-outs, set for each call.
bool SetTimeouts(HANDLE aPort, DWORD aIntervalMs, DWORD aTotalReadMs, DWORD aWriteMs) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = aIntervalMs;
  // Multipliers are zero, so each total time-out is a fixed constant rather than growing with the
  // byte count.
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = aTotalReadMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = aWriteMs;
  return SetCommTimeouts(aPort, &timeouts) != 0;
}

}  // namespace

// Device-namespace path: 3 gives \\.\COM3, a form that also opens COM10 and above.
std::string ComPortDevicePath(uint32_t aNumber) { return "\\\\.\\COM" + std::to_string(aNumber); }

SerialDevice::~SerialDevice() { Close(); }

int SerialDevice::Open(const std::string& aPath) {
  Close();
  // No sharing: a port that another program holds answers ERROR_ACCESS_DENIED.
  HANDLE port = CreateFileW(Widen(aPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Returns the raw Windows code, such as ERROR_ACCESS_DENIED (kErrorBusy) for a port held
  // elsewhere or ERROR_FILE_NOT_FOUND for a missing one.
  if (port == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  fd_ = static_cast<int>(reinterpret_cast<intptr_t>(port));
  return 0;
}

void SerialDevice::Close() {
  if (fd_ < 0) return;
  CloseHandle(Port(fd_));
  fd_ = -1;
}

bool SerialDevice::GetLine(SerialLine& aLine) const {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (fd_ < 0 || !GetCommState(Port(fd_), &dcb)) return false;
  aLine.BaudRate = dcb.BaudRate;
  aLine.DataBits = dcb.ByteSize;
  // Any other stop-bit value is reported as One.
  aLine.StopBits = dcb.StopBits == TWOSTOPBITS ? SerialStopBits::Two
                   : dcb.StopBits == ONE5STOPBITS ? SerialStopBits::OneHalf
                                                  : SerialStopBits::One;
  switch (dcb.Parity) {
    case ODDPARITY: aLine.Parity = SerialParity::Odd; break;
    case EVENPARITY: aLine.Parity = SerialParity::Even; break;
    case MARKPARITY: aLine.Parity = SerialParity::Mark; break;
    case SPACEPARITY: aLine.Parity = SerialParity::Space; break;
    default: aLine.Parity = SerialParity::None; break;
  }
  return true;
}

// Speed, size, stop bits and parity change; the flow-control members stay as the port reported them.
bool SerialDevice::SetLine(const SerialLine& aLine, std::string& aReason) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (fd_ < 0 || !GetCommState(Port(fd_), &dcb)) {
    aReason = "the port reports no line settings";
    return false;
  }
  // Checked before anything is applied, so a rejected request leaves the port's settings as they
  // were.
  if (aLine.DataBits < 5 || aLine.DataBits > 8) {
    aReason = std::to_string(aLine.DataBits) + " data bits are not available on this system";
    return false;
  }
  dcb.BaudRate = aLine.BaudRate;
  dcb.ByteSize = aLine.DataBits;
  // Binary, no byte dropped or replaced; the flow control stays as the port reports it.
  dcb.fBinary = TRUE;
  dcb.fNull = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.StopBits = aLine.StopBits == SerialStopBits::Two       ? TWOSTOPBITS
                 : aLine.StopBits == SerialStopBits::OneHalf ? ONE5STOPBITS
                                                             : ONESTOPBIT;
  static constexpr BYTE kParity[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
  // Indexes by the enum's numeric value, so the table relies on SerialParity being ordered None,
  // Odd, Even, Mark, Space.
  dcb.Parity = kParity[static_cast<int>(aLine.Parity)];
  // Parity checking is enabled only when a parity is chosen.
  dcb.fParity = aLine.Parity != SerialParity::None;
  if (!SetCommState(Port(fd_), &dcb)) {
    aReason = SystemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

int SerialDevice::Read(void* aBuffer, size_t aCount, uint32_t aTotalTimeoutMs, uint32_t aIntervalMs, int& aError) {
  if (fd_ < 0) {
    aError = ERROR_INVALID_HANDLE;
    return -1;
  }
  // An interval of 0 becomes MAXDWORD. Together with a zero total time-out, ReadFile then returns
  // at once with whatever bytes are already queued.
  if (!SetTimeouts(Port(fd_), aIntervalMs ? aIntervalMs : MAXDWORD, aTotalTimeoutMs, 0)) {
    aError = static_cast<int>(GetLastError());
    return -1;
  }
  DWORD got = 0;
  if (!ReadFile(Port(fd_), aBuffer, static_cast<DWORD>(aCount), &got, nullptr)) {
    aError = static_cast<int>(GetLastError());
    // On failure, any bytes already read are still returned as the count, with aError holding the
    // code.
    return got > 0 ? static_cast<int>(got) : -1;
  }
  return static_cast<int>(got);
}

long SerialDevice::Write(const void* aData, size_t aCount, uint32_t aStallLimitMs, int& aError) {
  if (fd_ < 0) {
    aError = ERROR_INVALID_HANDLE;
    return -1;
  }
  const auto* in = static_cast<const unsigned char*>(aData);
  size_t done = 0;
  // Each write may take the stall limit; one that moves nothing in that time ends the job.
  SetTimeouts(Port(fd_), MAXDWORD, 0, aStallLimitMs ? aStallLimitMs : 1);
  while (done < aCount) {
    DWORD written = 0;
    // Pieces of 64 KiB, each bounded by the stall limit: a 200 KiB write takes four pieces and may
    // take up to four stall limits in total.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(aCount - done, 1 << 16));
    if (!WriteFile(Port(fd_), in + done, chunk, &written, nullptr)) {
      aError = static_cast<int>(GetLastError());
      return -1;
    }
    // Zero bytes written means the time-out passed with no progress; a partial write just
    // continues with the rest.
    if (written == 0) {
      aError = kErrorTimedOut;
      return -1;
    }
    done += written;
  }
  return static_cast<long>(done);
}

// The stall limit counts from the last time the output queue shrank, not from the start. For
// example, a drop from 100 to 60 bytes restarts the clock.
bool SerialDevice::WaitSent(uint32_t aStallLimitMs) {
  int64_t lastProgress = MonotonicMs();
  // Starting at MAXDWORD makes the first non-empty reading count as progress.
  DWORD left = MAXDWORD;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (fd_ < 0 || !ClearCommError(Port(fd_), &errors, &status)) return false;
    // ClearCommError also resets the port's error flags while filling COMSTAT.
    if (status.cbOutQue == 0) return true;
    if (status.cbOutQue < left) lastProgress = MonotonicMs();
    left = status.cbOutQue;
    if (MonotonicMs() - lastProgress >= aStallLimitMs) return false;
    Sleep(10);
  }
}

bool SerialDevice::Purge() {
  // Aborts pending reads and writes and empties both driver buffers.
  return fd_ >= 0 && PurgeComm(Port(fd_), PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
}

bool SerialDevice::SetDTR(bool aOn) { return fd_ >= 0 && EscapeCommFunction(Port(fd_), aOn ? SETDTR : CLRDTR); }

bool SerialDevice::SetRTS(bool aOn) { return fd_ >= 0 && EscapeCommFunction(Port(fd_), aOn ? SETRTS : CLRRTS); }

// -1 for a closed port or a failed query; otherwise the number of received bytes not yet read.
int SerialDevice::BytesPending() const {
  DWORD errors = 0;
  COMSTAT status{};
  if (fd_ < 0 || !ClearCommError(Port(fd_), &errors, &status)) return -1;
  return static_cast<int>(status.cbInQue);
}

}  // namespace vrtf::platform
