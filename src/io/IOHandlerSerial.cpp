/*
 * Drives one serial port through a TComPort that the constructor builds from the connection
 * settings and leaves closed. Connect logs the line parameters it reads back from that port object
 * and then opens it. Write and WriteBytes both pass through Send, which logs a failure, records it
 * in the error state and rethrows the driver's exception. ReadChars and ReadUpTo pull single bytes
 * through ReadByte, whose waits are capped by the remaining read time-out, and then LogResult
 * writes one log line for the whole read. Every method after the constructor dereferences
 * fComPort.
 */
#include "io/IOHandlerSerial.h"

#include <algorithm>

#include "base/Text.h"
#include "io/StreamText.h"
#include "platform/CodePage.h"
#include "platform/SystemError.h"

namespace vrtf {
namespace {

// Only None, Even and Odd map to the driver's parity; any other value falls out of the switch and
// raises.
TParity ToComParity(vrParity aParity) {
  switch (aParity) {
    case vrParity::None: return TParity::ptNone;
    case vrParity::Even: return TParity::ptEven;
    case vrParity::Odd: return TParity::ptOdd;
  }
  throw VrError("Parity invalid");
}

// Only 1 and 2 are accepted, so a value of 3 raises "Stop Bits 3 invalid" and 1.5 cannot be asked
// for through these settings.
TStopBits ToComStopBits(int32_t aStopBits) {
  if (aStopBits == 1) return TStopBits::sbOne;
  if (aStopBits == 2) return TStopBits::sbTwo;
  throw VrError("Stop Bits " + std::to_string(aStopBits) + " invalid");
}

// Text for the Connect log; ptNone and any unlisted value print "none".
const char* ParityText(TParity aParity) {
  switch (aParity) {
    case TParity::ptOdd: return "odd";
    case TParity::ptEven: return "even";
    case TParity::ptMark: return "mark";
    case TParity::ptSpace: return "space";
    default: return "none";
  }
}

// sbOne and any unlisted value print "1".
const char* StopBitsText(TStopBits aStopBits) {
  switch (aStopBits) {
    case TStopBits::sbOneHalf: return "1.5";
    case TStopBits::sbTwo: return "2";
    default: return "1";
  }
}

}  // namespace

kIOHandler_Serial::kIOHandler_Serial(const kConnection* aConnection, const std::string& aDirectory,
                                     const std::string& aFileName)
    : kIOHandler(aConnection, aDirectory, aFileName) {
  // Without a connection, the default settings of a kConnection go through the same conversions.
  const kConnection settings = aConnection ? *aConnection : kConnection();
  const TParity parity = ToComParity(settings.Parity);
  const TStopBits stopBits = ToComStopBits(settings.StopBits);
  const auto speed = static_cast<uint32_t>(settings.Speed);
  // Only the low 8 bits reach the driver; for example, 264 becomes 8.
  const auto dataBits = static_cast<uint8_t>(settings.DataBits & 0xFF);
  // A leading '/' picks the constructor that takes a device path; any other value is read as a
  // "COMn" name.
  if (!settings.SerialPort.empty() && settings.SerialPort[0] == '/') {
    fComPort = std::make_unique<TComPort>(settings.SerialPort, speed, dataBits, stopBits, parity);
  } else {
    // The (at most three) characters after "COM".
    const std::string number = settings.SerialPort.size() > 3 ? settings.SerialPort.substr(3, 3) : "";
    // "COM12" gives "12" and port 12, and "COM1234" gives "123"; with "COM" or a shorter value the
    // text is empty and StrToInt decides the outcome.
    fComPort = std::make_unique<TComPort>(static_cast<uint32_t>(StrToInt(number)), speed, dataBits, stopBits, parity);
  }
}

// Releases the port in the destructor body, before the base class is destroyed.
kIOHandler_Serial::~kIOHandler_Serial() { fComPort.reset(); }

// Reports only what the driver says about the port being open, not whether a device answers.
bool kIOHandler_Serial::GetConnected() { return fComPort->ComIsOpen(); }

bool kIOHandler_Serial::Connect() {
  kIOHandler::Connect();
  // The logged values are read back from the port object, so they show what it was built with, not
  // the raw settings.
  const TComPort& port = *fComPort;
  Debug(tVR_MessageType::let_info, "Serial Driver Version: " + port.DriverVersion());
  Debug(tVR_MessageType::let_info, "SerialPort=" + port.PortName());
  Debug(tVR_MessageType::let_info, "Speed=" + std::to_string(port.BaudRate()));
  Debug(tVR_MessageType::let_info, std::string("Parity=") + ParityText(port.Parity()));
  Debug(tVR_MessageType::let_info, "DataBits=" + std::to_string(port.DataBits()));
  Debug(tVR_MessageType::let_info, std::string("StopBits=") + StopBitsText(port.StopBits()));
  try {
    fComPort->Open();
  } catch (const TComPortException& e) {
    WriteLog(tVR_MessageType::let_error, "Connect Error", e.what());
    SetCustomError(fComPort->LastSystemError(), e.what());
    // Rethrows the original exception after the log line and error state are set, so callers still
    // see the driver's exception type.
    throw;
  }
  return fComPort->ComIsOpen();
}

bool kIOHandler_Serial::Disconnect() {
  fComPort->Close();
  // True once the driver reports the port closed.
  return !fComPort->ComIsOpen();
}

void kIOHandler_Serial::ClearBuffers() { fComPort->ClearBuffers(); }

bool kIOHandler_Serial::Write(const std::string& aMessage) {
  WriteLog(tVR_MessageType::let_info, "Write", aMessage);
  // The text is converted to the ANSI code page before sending, while WriteBytes sends unchanged.
  return Send(platform::ToCodePage(aMessage, platform::AnsiCodePage()));
}

bool kIOHandler_Serial::WriteBytes(std::string_view aBytes) {
  // Only the log line goes through BytesToText; the port receives aBytes as given.
  WriteLog(tVR_MessageType::let_info, "Write", BytesToText(aBytes));
  return Send(aBytes);
}

// Either returns true or throws; it never returns false.
bool kIOHandler_Serial::Send(std::string_view aBytes) {
  try {
    fComPort->WriteText(aBytes);
  } catch (const TComPortException& e) {
    WriteLog(tVR_MessageType::let_error, "Write Error", e.what());
    SetCustomError(fComPort->LastSystemError(), e.what());
    throw;
  }
  return true;
}

bool kIOHandler_Serial::ReadByte(const ReadClock& aClock, std::string& aBytes, bool& aFailed) {
  // Never wait past the read time-out, nor longer than the driver's 100 ms per byte.
  const auto wait = static_cast<uint32_t>(
      std::clamp<int32_t>(aClock.RemainingMs(ReadTimeout), 1, static_cast<int32_t>(TComPort::kIntervalTimeoutMs)));
  char byte = 0;
  uint32_t errorCode = 0;
  // The wait is clamped to 1..kIntervalTimeoutMs, so with 350 ms left it waits 100 ms, and with 0
  // ms or less it still polls for 1 ms. Read returns a negative count on failure, with errorCode
  // set.
  const int32_t count = fComPort->Read(&byte, 1, wait, errorCode);
  if (count < 0) {
    // A failed read on this system means the line is gone (a port unplugged, a pty closed): end
    // the read at once rather than retry until the time-out.
    aFailed = true;
    WriteLog(tVR_MessageType::let_error, "Read Error", std::to_string(errorCode));
    SetCustomError(static_cast<int32_t>(errorCode), "Read from " + fComPort->PortName() + " failed: " +
                                                        platform::SystemErrorText(static_cast<int>(errorCode)));
    return false;
  }
  // Nothing came within the wait: aFailed stays false and the caller checks the clock.
  if (count == 0) return false;
  aBytes += byte;
  return true;
}

// Only a time-out or a limit sets the error state here, because a failed read was already recorded
// by ReadByte.
void kIOHandler_Serial::LogResult(ReadEnd aEnd, const std::string& aBytes) {
  switch (aEnd) {
    case ReadEnd::TimedOut:
      WriteLog(tVR_MessageType::let_error, "Read Timeout", BytesToText(aBytes));
      SetCustomError(platform::kErrorTimedOut, "Read Timeout");
      break;
    case ReadEnd::Limited:
      WriteLog(tVR_MessageType::let_error, "Read Limit", ReadLimitText(aBytes.size()));
      SetCustomError(platform::kErrorReadLimit, "Read Limit");
      break;
    default:
      WriteLog(aEnd == ReadEnd::Failed ? tVR_MessageType::let_error : tVR_MessageType::let_info, "Read",
               BytesToText(aBytes));
      break;
  }
}

std::string kIOHandler_Serial::ReadChars(int32_t aCharsNum) {
  const ReadClock clock;
  // A negative count is treated as 0.
  const size_t asked = static_cast<size_t>(std::max(aCharsNum, 0));
  const size_t wanted = std::min(asked, kReadLimitBytes);
  std::string bytes;
  bool failed = false;
  ReadEnd end = ReadEnd::Complete;
  for (;;) {
    ReadByte(clock, bytes, failed);
    if (failed) {
      end = ReadEnd::Failed;
      break;
    }
    if (bytes.size() >= wanted) {
      // Asking for more than kReadLimitBytes returns exactly kReadLimitBytes and logs "Read Limit"
      // instead of "Read".
      if (wanted < asked) end = ReadEnd::Limited;
      break;
    }
    // Checked after each attempt, and each attempt waits no longer than the time left, so the read
    // stops close to its time-out.
    if (clock.Expired(ReadTimeout)) {
      end = ReadEnd::TimedOut;
      break;
    }
  }
  LogResult(end, bytes);
  // Returned in the same BytesToText form that the log shows.
  return BytesToText(bytes);
}

std::string kIOHandler_Serial::ReadUpTo(const std::string& aChars) {
  Debug(tVR_MessageType::let_info, WaitingForLine(aChars, HexLog));
  const ReadClock clock;
  std::string bytes;
  bool failed = false;
  ReadEnd end = ReadEnd::Complete;
  for (;;) {
    // The check runs only when a byte arrived, and the terminator stays as the last character of
    // the result. An empty aChars never matches, so the read ends at the limit or the time-out.
    if (ReadByte(clock, bytes, failed) && aChars.find(bytes.back()) != std::string::npos) break;
    if (failed) {
      end = ReadEnd::Failed;
      break;
    }
    if (bytes.size() >= kReadLimitBytes) {
      end = ReadEnd::Limited;
      break;
    }
    // Tested after every byte, so a line that keeps sending other bytes cannot hold the read.
    if (clock.Expired(ReadTimeout)) {
      end = ReadEnd::TimedOut;
      break;
    }
  }
  LogResult(end, bytes);
  return BytesToText(bytes);
}

// Always raises; this channel has no read-until-close.
std::string kIOHandler_Serial::ReadAll() { throw VrError("ReadAll Unsupported"); }

// Asks the driver how many bytes are waiting, without reading any.
bool kIOHandler_Serial::InputBufferContainsData() { return fComPort->GetBytesPending() > 0; }

}  // namespace vrtf
