#pragma once
// The abstract device channel: every device owns one. The base owns the channel's log, its error
// state and its time-outs, and writes the framing lines of the log; subclasses do the I/O.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/BaseDefs.h"
#include "base/Currency.h"
#include "io/Connection.h"

namespace vrtf {

class tVR_LogWriter;

class kIOHandler {
 public:
  // Copies the connection's time-outs (when a connection is given) and, when both the folder and
  // the file name are non-empty, opens the daily log and writes the START line.
  kIOHandler(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName);
  // Writes the STOP line (subclasses release their own resources first, in their destructors).
  virtual ~kIOHandler();
  kIOHandler(const kIOHandler&) = delete;
  kIOHandler& operator=(const kIOHandler&) = delete;

  // The class name written by Connect, e.g. "kIOHandler_TCP".
  virtual std::string ClassName() const = 0;

  virtual bool GetConnected() = 0;
  // Template: logs the channel's identity and time-outs; every subclass Connect begins with it.
  virtual bool Connect();
  virtual bool Disconnect() = 0;
  virtual void ClearBuffers() = 0;
  virtual bool Write(const std::string& aMessage) = 0;
  virtual std::string ReadUpTo(const std::string& aChars) = 0;
  virtual std::string ReadChars(int32_t aCharsNum) = 0;
  virtual std::string ReadAll() = 0;
  virtual std::string DecodeError(int32_t aErrorCode) = 0;
  virtual bool InputBufferContainsData() = 0;
  virtual void SetParameter(const std::string& aName, const std::string& aValue) = 0;

  bool Connected() { return GetConnected(); }

  // One titled log line: title ":" message, plus " [hex]" when HexLog is on. Matches vrWriteLogEvent.
  void WriteLog(tVR_MessageType aEntryType, const std::string& aTitle, const std::string& aMessage);
  // The message as it is, without title or hex form.
  void Debug(tVR_MessageType aEntryType, const std::string& aMessage);
  // A vrWriteLogEvent bound to this channel's WriteLog.
  vrWriteLogEvent LogEvent();

  void SetCustomError(int32_t aErrorCode, const std::string& aErrorMessage);
  void ResetCustomError();
  bool ErrorFound() const { return fErrorFound; }
  int32_t ErrorCode() const { return fErrorCode; }
  const std::string& ErrorMessage() const { return fErrorMessage; }

  // Full path of the log file; empty when the channel has no log.
  std::string GetLogFileName() const;
  bool HasLog() const { return fLogger != nullptr; }

  void SetTemporaryReadTimeout(int32_t aNewTimeout);
  void ResetTemporaryReadTimeout();

  bool HexLog = false;
  int32_t ConnectTimeout = 1000;
  int32_t ReadTimeout = 1000;
  std::string Version;
  int32_t CodePage = 0;

  // Every UTF-16 code unit as lower-case hex of at least two digits, separated by one blank.
  static std::string StringToHex(std::string_view aText);
  // The hex form a log line carries: StringToHex of the first kHexLogUnits code units, then, when
  // the message is longer, " ... (N bytes)" with N its length in code units (one per byte of the
  // data a channel reads or writes). A flood of data must not make a log line of gigabytes.
  static constexpr size_t kHexLogUnits = 4096;
  static std::string HexLogForm(std::string_view aMessage);
  // Shortest decimal form of an amount: 12.5, 3, -0.75.
  static std::string CurrencyToString(Currency aValue);

 protected:
  // For subclasses that record only the message (the spooler channel).
  void SetErrorMessageOnly(const std::string& aErrorMessage) { fErrorMessage = aErrorMessage; }

 private:
  std::unique_ptr<tVR_LogWriter> fLogger;
  bool fErrorFound = false;
  int32_t fErrorCode = 0;
  std::string fErrorMessage;
  int32_t fTemporaryReadTimeout = 0;
};

}  // namespace vrtf
