/*
 * Implements the channel base: it copies the time-outs, opens the optional log and sends every log
 * line through MaskSecrets. WriteLog and Debug do nothing when there is no log, and LogEvent hands
 * WriteLog out as a callback. The error fields and the temporary read time-out are plain state
 * that callers set and reset.
 */
#include "io/IOHandler.h"

#include <cstdio>

#include "base/LogWriter.h"
#include "base/Text.h"
#include "io/SecretMask.h"

namespace vrtf {

kIOHandler::kIOHandler(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName) {
  if (aConnection) {
    ReadTimeout = aConnection->ReadTimeOut();
    ConnectTimeout = aConnection->ConnectTimeOut();
  }
  if (!aDirectory.empty() && !aFileName.empty()) {
    fLogger = std::make_unique<tVR_LogWriter>(aFileName, aDirectory, 0, true);
    Debug(tVR_MessageType::let_info, "*************************** START ***************************");
  }
}

kIOHandler::~kIOHandler() {
  Debug(tVR_MessageType::let_info, "*************************** STOP ****************************");
}

bool kIOHandler::Connect() {
  Debug(tVR_MessageType::let_info, "*************************************************************");
  Debug(tVR_MessageType::let_info, ClassName());
  Debug(tVR_MessageType::let_info, Version);
  Debug(tVR_MessageType::let_info, "ConnectTimeout=" + std::to_string(ConnectTimeout));
  Debug(tVR_MessageType::let_info, "ReadTimeout=" + std::to_string(ReadTimeout));
  return true;
}

// Every line of a device log passes here, whoever logs it (the HTTP client, the issuing window,
// the printer manager and fiscal processor requests): secrets are masked in one place, and the
// hex form is that of the masked text.
void kIOHandler::WriteLog(tVR_MessageType aEntryType, const std::string& aTitle, const std::string& aMessage) {
  if (!fLogger) return;
  const std::string message = MaskSecrets(aMessage);
  if (HexLog) fLogger->Write(aEntryType, {aTitle, ":", message, " [", HexLogForm(message), "]"});
  else fLogger->Write(aEntryType, {aTitle, ":", message});
}

void kIOHandler::Debug(tVR_MessageType aEntryType, const std::string& aMessage) {
  if (fLogger) fLogger->Write(aEntryType, MaskSecrets(aMessage));
}

vrWriteLogEvent kIOHandler::LogEvent() {
  // The lambda captures this, so the event must not be called once the channel is destroyed.
  return [this](tVR_MessageType aEntryType, const std::string& aTitle, const std::string& aMessage) {
    WriteLog(aEntryType, aTitle, aMessage);
  };
}

void kIOHandler::SetCustomError(int32_t aErrorCode, const std::string& aErrorMessage) {
  fErrorFound = true;
  fErrorCode = aErrorCode;
  fErrorMessage = aErrorMessage;
}

void kIOHandler::ResetCustomError() {
  fErrorFound = false;
  fErrorCode = 0;
  fErrorMessage.clear();
}

std::string kIOHandler::GetLogFileName() const { return fLogger ? fLogger->FileName() : std::string(); }

void kIOHandler::SetTemporaryReadTimeout(int32_t aNewTimeout) {
  Debug(tVR_MessageType::let_info, "Set Read Timeout to " + std::to_string(aNewTimeout) + "ms from " +
                                       std::to_string(ReadTimeout) + " ms");
  // A zero or negative time-out is only logged; the current one stays and nothing is saved.
  if (aNewTimeout > 0) {
    // Two calls in a row save the first temporary value: Set(5000) from 1000, then Set(8000),
    // leaves 5000 saved, so Reset restores 5000 rather than 1000.
    fTemporaryReadTimeout = ReadTimeout;
    ReadTimeout = aNewTimeout;
  }
}

void kIOHandler::ResetTemporaryReadTimeout() {
  Debug(tVR_MessageType::let_info, "Reset Timeout to " + std::to_string(fTemporaryReadTimeout) + " ms");
  // Before any Set the saved value is 0 and ReadTimeout is left as it is; the saved value is never
  // cleared, so a second Reset restores it again.
  if (fTemporaryReadTimeout != 0) ReadTimeout = fTemporaryReadTimeout;
}

std::string kIOHandler::StringToHex(std::string_view aText) {
  std::string hex;
  char unit[8];
  for (char16_t c : Utf8ToUtf16(aText)) {
    // %02x pads to two digits but does not truncate: unit 0x0a gives "0a" and unit 0x20ac gives
    // "20ac".
    std::snprintf(unit, sizeof unit, "%02x", static_cast<unsigned>(c));
    if (!hex.empty()) hex += ' ';
    hex += unit;
  }
  return hex;
}

std::string kIOHandler::HexLogForm(std::string_view aMessage) {
  // Short messages are the rule: count the units only when the bytes could hold more.
  if (aMessage.size() <= kHexLogUnits) return StringToHex(aMessage);
  // Each unit takes at least one byte, so only a longer message needs this full count, which the
  // tail also reports.
  const size_t units = Utf16Length(aMessage);
  if (units <= kHexLogUnits) return StringToHex(aMessage);
  // For example, a message of 5000 units gives the hex of its first 4096 units followed by " ...
  // (5000 bytes)".
  return StringToHex(Utf16Prefix(aMessage, kHexLogUnits)) + " ... (" + std::to_string(units) + " bytes)";
}

std::string kIOHandler::CurrencyToString(Currency aValue) { return aValue.ToString(); }

}  // namespace vrtf
