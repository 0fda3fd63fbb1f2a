/*
 * Runs a TCP client whose reads go through an input buffer. fInput holds received bytes and
 * fInputStart marks the first unread one. Fill appends up to one receive chunk from the socket,
 * and TakeBuffered hands bytes out and resets the buffer once all of them are consumed.
 * ReadToTerminator and ReadToClose loop Fill and TakeBuffered until a terminator, the peer's
 * close, kReadLimitBytes or the read time-out. Report, or the caller's own switch, then writes one
 * log line and sets the error state. fIOReadTimeout keeps the time-out of the last timed read, and
 * ReadBytes waits that long. Writes raise on failure, while Connect never does.
 */
#include "io/IOHandlerTcp.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/VrError.h"
#include "io/StreamText.h"
#include "platform/CodePage.h"
#include "platform/SystemError.h"

namespace vrtf {
namespace {

// Each Fill grows the buffer by this many bytes before receiving, then trims it to what arrived.
constexpr size_t kReceiveChunk = 64 * 1024;

std::vector<uint8_t> AsBytes(const std::string& aBytes) { return std::vector<uint8_t>(aBytes.begin(), aBytes.end()); }

}  // namespace

kIOHandler_TCP::kIOHandler_TCP(const kConnection* aConnection, const std::string& aDirectory,
                               const std::string& aFileName)
    : kIOHandler(aConnection, aDirectory, aFileName), fIOReadTimeout(ReadTimeout) {
  if (aConnection) {
    fHost = aConnection->Address;
    // For example, a Port of 70000 becomes 4464.
    fPort = static_cast<uint16_t>(aConnection->Port & 0xFFFF);
  }
}

kIOHandler_TCP::~kIOHandler_TCP() { fSocket.Close(); }

// A peer that has closed still counts as connected while its bytes remain unread, so callers can
// drain them.
bool kIOHandler_TCP::GetConnected() { return fSocket.IsOpen() && (Buffered() > 0 || !fSocket.PeerGone()); }

bool kIOHandler_TCP::Connect() {
  kIOHandler::Connect();
  Debug(tVR_MessageType::let_info, "Host=" + fHost);
  Debug(tVR_MessageType::let_info, "Port=" + std::to_string(fPort));
  // An open connection is kept as it is, with its buffered input.
  if (GetConnected()) return true;
  // Drops input left from an earlier connection before connecting again.
  ClearBuffers();
  const platform::NetResult result = fSocket.Connect(fHost, fPort, ConnectTimeout);
  if (result.Status == platform::NetStatus::TimedOut) {
    WriteLog(tVR_MessageType::let_error, "Connect Timeout", "");
    RecordFailure(result);
  } else if (result.Status != platform::NetStatus::Done) {
    WriteLog(tVR_MessageType::let_error, "Connect Error", result.Message);
    RecordFailure(result);
  }
  // The result comes from the socket state, so a failure returns false rather than throwing.
  return GetConnected();
}

bool kIOHandler_TCP::Disconnect() {
  if (fSocket.IsOpen()) {
    if (Buffered() > 0) {
      char message[96];
      // 96 characters hold the fixed text plus the longest size_t count.
      std::snprintf(message, sizeof message, "Before disconnecting the buffer contains %zu bytes", Buffered());
      WriteLog(tVR_MessageType::let_info, "Disconnect", message);
    }
    ClearBuffers();
    fSocket.Close();
  }
  return !GetConnected();
}

void kIOHandler_TCP::ClearBuffers() {
  fInput.clear();
  // Resetting both keeps fInputStart no greater than fInput.size().
  fInputStart = 0;
}

bool kIOHandler_TCP::InputBufferContainsData() { return Buffered() > 0; }

void kIOHandler_TCP::RecordFailure(const platform::NetResult& aFailure) { SetCustomError(aFailure.Code, aFailure.Message); }

void kIOHandler_TCP::ReportReadLimit(size_t aCount) {
  WriteLog(tVR_MessageType::let_error, "Read Limit", ReadLimitText(aCount));
  SetCustomError(platform::kErrorReadLimit, "Read Limit");
}

std::string kIOHandler_TCP::TakeBuffered(size_t aCount) {
  // substr takes at most what is buffered, and fInputStart advances by the count actually taken.
  std::string bytes = fInput.substr(fInputStart, aCount);
  fInputStart += bytes.size();
  // Once everything is consumed, the next Fill starts at the front of an empty buffer.
  if (fInputStart == fInput.size()) ClearBuffers();
  return bytes;
}

platform::NetResult kIOHandler_TCP::Fill(int32_t aWaitMs) {
  // Drop what was read once it is most of the buffer, so a long read does not keep it all.
  if (fInputStart > kReceiveChunk && fInputStart * 2 > fInput.size()) {
    fInput.erase(0, fInputStart);
    fInputStart = 0;
  }
  const size_t used = fInput.size();
  fInput.resize(used + kReceiveChunk);
  platform::NetResult result = fSocket.Receive(fInput.data() + used, kReceiveChunk, aWaitMs);
  // Trims the spare tail, so fInput again holds only bytes that were received.
  fInput.resize(used + result.Count);
  return result;
}

platform::NetResult kIOHandler_TCP::WaitForBytes(size_t aCount, int32_t aTimeoutMs) {
  // One clock covers the whole wait, however many Fill calls it takes.
  const ReadClock clock;
  while (Buffered() < aCount) {
    platform::NetResult result = Fill(clock.RemainingMs(aTimeoutMs));
    if (result.Status != platform::NetStatus::Done) return result;
  }
  // Enough bytes are buffered; a default NetResult is returned.
  return {};
}

kIOHandler_TCP::ReadOutcome kIOHandler_TCP::Ended(const platform::NetResult& aResult, const std::string& aBytes) {
  // Waits end with the read time-out; once bytes have come that is the read's time-out, as if
  // one more byte had come late. A peer silent from the start fails the read.
  if (aResult.Status == platform::NetStatus::TimedOut && !aBytes.empty()) return {ReadEnd::TimedOut, {}};
  // A wait that timed out with nothing received, or any other status, becomes Failed and carries
  // the socket's result for logging.
  return {ReadEnd::Failed, aResult};
}

// Records ReadTimeout as the time-out of the last timed read, for ReadBytes.
kIOHandler_TCP::ReadOutcome kIOHandler_TCP::ReadToTerminator(const std::string& aTerminators, std::string& aBytes) {
  fIOReadTimeout = ReadTimeout;
  Debug(tVR_MessageType::let_info, WaitingForLine(aTerminators, HexLog));
  const ReadClock clock;
  for (;;) {
    if (Buffered() == 0) {
      platform::NetResult result = Fill(clock.RemainingMs(ReadTimeout));
      if (result.Status != platform::NetStatus::Done) return Ended(result, aBytes);
    }
    // Everything buffered up to the first terminator, as if byte by byte, but no more than the
    // read limit leaves room for.
    const std::string_view pending(fInput.data() + fInputStart, Buffered());
    const size_t found = pending.find_first_of(aTerminators);
    const size_t wanted = found == std::string_view::npos ? pending.size() : found + 1;
    const size_t room = kReadLimitBytes - aBytes.size();
    // With "AB\rCD" buffered and "\r" as terminator, "AB\r" is taken and "CD" stays for the next
    // read. If only 2 bytes of room are left, just "AB" is taken and the read ends Limited.
    aBytes += TakeBuffered(std::min(wanted, room));
    const bool terminated = found != std::string_view::npos && wanted <= room;
    if (!terminated && aBytes.size() >= kReadLimitBytes) return {ReadEnd::Limited, {}};
    // The clock is tested before the terminator, so a line completed after the time-out has run
    // out ends as TimedOut, with its bytes.
    if (clock.Expired(ReadTimeout)) return {ReadEnd::TimedOut, {}};
    if (terminated) return {};
  }
}

kIOHandler_TCP::ReadOutcome kIOHandler_TCP::ReadToClose(const ReadClock& aClock, std::string& aBytes) {
  fIOReadTimeout = ReadTimeout;
  for (;;) {
    if (Buffered() == 0) {
      platform::NetResult result = Fill(aClock.RemainingMs(ReadTimeout));
      // The peer closing is how this read completes normally.
      if (result.Status == platform::NetStatus::Closed) return {};
      if (result.Status != platform::NetStatus::Done) return Ended(result, aBytes);
    }
    // Never takes more than the read limit leaves room for; any rest stays buffered.
    aBytes += TakeBuffered(std::min(Buffered(), kReadLimitBytes - aBytes.size()));
    if (aBytes.size() >= kReadLimitBytes) return {ReadEnd::Limited, {}};
    if (aClock.Expired(ReadTimeout)) return {ReadEnd::TimedOut, {}};
  }
}

void kIOHandler_TCP::Report(const ReadOutcome& aOutcome, const std::string& aBytes, const char* aOperation) {
  switch (aOutcome.End) {
    case ReadEnd::Complete:
      // HasLog guards spare building the text when there is no log.
      if (HasLog()) WriteLog(tVR_MessageType::let_info, "Read", BytesToText(aBytes));
      break;
    case ReadEnd::TimedOut:
      if (HasLog()) WriteLog(tVR_MessageType::let_error, "Read Timeout", BytesToText(aBytes));
      SetCustomError(platform::kErrorTimedOut, "Read Timeout");
      break;
    case ReadEnd::Limited:
      ReportReadLimit(aBytes.size());
      break;
    case ReadEnd::Failed:
      WriteLog(tVR_MessageType::let_error, std::string(aOperation) + " Unexpected error", aOutcome.Failure.Message);
      RecordFailure(aOutcome.Failure);
      break;
  }
}

std::string kIOHandler_TCP::ReadUpTo(const std::string& aChars) {
  std::string bytes;
  Report(ReadToTerminator(aChars, bytes), bytes, "ReadUpTo");
  return BytesToText(bytes);
}

std::vector<uint8_t> kIOHandler_TCP::ReadBytesUpTo(const std::string& aChars) {
  std::string bytes;
  const ReadOutcome outcome = ReadToTerminator(aChars, bytes);
  Report(outcome, bytes, "ReadUpTo");
  // Only a failure raises; a time-out or a limit returns the bytes that came.
  if (outcome.End == ReadEnd::Failed) throw VrError(outcome.Failure.Message);
  return AsBytes(bytes);
}

std::string kIOHandler_TCP::ReadChars(int32_t aCharsNum) {
  fIOReadTimeout = ReadTimeout;
  // A negative count is treated as 0.
  const size_t asked = static_cast<size_t>(std::max(aCharsNum, 0));
  const size_t wanted = std::min(asked, kReadLimitBytes);
  const platform::NetResult result = WaitForBytes(wanted, ReadTimeout);
  // Succeeds whenever enough bytes are buffered, even if the last wait did not end in Done.
  if (Buffered() >= wanted) {
    const std::string text = BytesToText(TakeBuffered(wanted));
    // Asking for more than kReadLimitBytes returns that many bytes and logs "Read Limit" instead
    // of "Read".
    if (wanted < asked) ReportReadLimit(wanted);
    else WriteLog(tVR_MessageType::let_info, "Read", text);
    return text;
  }
  if (result.Status == platform::NetStatus::TimedOut) {
    // On a time-out, the partial bytes are consumed and returned.
    const std::string text = BytesToText(TakeBuffered(Buffered()));
    WriteLog(tVR_MessageType::let_error, "Read Timeout", text);
    SetCustomError(platform::kErrorTimedOut, "Read Timeout");
    return text;
  }
  // The bytes that did come stay buffered for the next read.
  WriteLog(tVR_MessageType::let_error, "ReadChars Unexpected error", result.Message);
  RecordFailure(result);
  return "";
}

std::vector<uint8_t> kIOHandler_TCP::ReadBytes(int32_t aCount) {
  // A negative count is treated as 0 and gives an empty vector without waiting.
  const size_t wanted = static_cast<size_t>(std::max(aCount, 0));
  if (wanted > kReadLimitBytes) {
    const std::string message = "Read Limit: one read takes at most " + std::to_string(kReadLimitBytes) +
                                " bytes, not " + std::to_string(wanted);
    SetCustomError(platform::kErrorReadLimit, message);
    throw VrError(message);
  }
  // Waits for the last timed read's time-out rather than the current ReadTimeout.
  const platform::NetResult result = WaitForBytes(wanted, fIOReadTimeout);
  if (Buffered() < wanted) {
    RecordFailure(result);
    throw VrError(result.Message);
  }
  // Copies straight out of the buffer and advances fInputStart the same way TakeBuffered does.
  const auto* first = reinterpret_cast<const uint8_t*>(fInput.data() + fInputStart);
  std::vector<uint8_t> bytes(first, first + wanted);
  fInputStart += wanted;
  if (fInputStart == fInput.size()) ClearBuffers();
  return bytes;
}

std::string kIOHandler_TCP::ReadAll() {
  std::string bytes;
  // The clock starts here and bounds the whole read.
  Report(ReadToClose(ReadClock(), bytes), bytes, "ReadAll");
  return BytesToText(bytes);
}

std::vector<uint8_t> kIOHandler_TCP::ReadAllBytes() {
  const ReadClock clock;
  std::string bytes;
  const ReadOutcome outcome = ReadToClose(clock, bytes);
  switch (outcome.End) {
    case ReadEnd::Complete:
      WriteLog(tVR_MessageType::let_info, "Read", BytesToText(bytes));
      return AsBytes(bytes);
    case ReadEnd::TimedOut:
      WriteLog(tVR_MessageType::let_error, "Read Timeout", "");
      SetCustomError(platform::kErrorTimedOut,
                     "Read Timeout: the " + std::to_string(bytes.size()) + " bytes received were dropped");
      return {};
    case ReadEnd::Limited:
      ReportReadLimit(bytes.size());
      return AsBytes(bytes);
    default:
      // The elapsed time on the clock is logged before the failure itself.
      WriteLog(tVR_MessageType::let_error, "lTimeoutExpired", std::to_string(clock.ElapsedMs()));
      WriteLog(tVR_MessageType::let_error, "ReadAll Unexpected error", outcome.Failure.Message);
      RecordFailure(outcome.Failure);
      return {};
  }
}

void kIOHandler_TCP::Send(const void* aData, size_t aCount) {
  // A peer that takes nothing for this long has stopped reading.
  const int32_t stallLimit = std::max(ReadTimeout, ConnectTimeout);
  const platform::NetResult result = fSocket.Send(aData, aCount, stallLimit);
  if (result.Status != platform::NetStatus::Done) {
    WriteLog(tVR_MessageType::let_error, "Write Error", result.Message);
    RecordFailure(result);
    throw VrError(result.Message);
  }
}

bool kIOHandler_TCP::Write(const std::string& aMessage) {
  WriteLog(tVR_MessageType::let_info, "Write", aMessage);
  // When CodePage is 0, TextToBytes produces 8-bit bytes.
  const std::string bytes = CodePage != 0 ? platform::ToCodePage(aMessage, CodePage) : TextToBytes(aMessage);
  Send(bytes.data(), bytes.size());
  return true;
}

bool kIOHandler_TCP::WriteBytes(const std::vector<uint8_t>& aBytes) {
  const std::string_view bytes(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
  // The bytes are logged as text, but the socket gets them unchanged.
  if (HasLog()) WriteLog(tVR_MessageType::let_info, "Write", BytesToText(bytes));
  Send(aBytes.data(), aBytes.size());
  return true;
}

}  // namespace vrtf
