#pragma once
// The channel of connection type TCP: a client connection to a device that listens on a TCP port.
// Reads are bounded by the read time-out and logged with what they received.
#include <cstdint>
#include <string>
#include <vector>

#include "io/IOHandler.h"
#include "platform/TcpSocket.h"

namespace vrtf {

class ReadClock;

class kIOHandler_TCP : public kIOHandler {
 public:
  // Host is the connection's Address, the port the low 16 bits of its Port. No connection is made.
  kIOHandler_TCP(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName);
  ~kIOHandler_TCP() override;

  std::string ClassName() const override { return "kIOHandler_TCP"; }
  // Open, and the peer has not closed it (or bytes it sent are still unread).
  bool GetConnected() override;
  // Connects within ConnectTimeout unless connected already. Never raises: a failure is logged
  // ("Connect Timeout", "Connect Error"), recorded in the error state, and the result is false.
  bool Connect() override;
  // Logs and drops unread input, then closes.
  bool Disconnect() override;
  void ClearBuffers() override;
  // Sends the message in code page CodePage, or 8-bit when CodePage is 0. Send failures are logged,
  // recorded and raised.
  bool Write(const std::string& aMessage) override;
  std::string ReadUpTo(const std::string& aChars) override;
  std::string ReadChars(int32_t aCharsNum) override;
  // Reads until the peer closes the connection.
  std::string ReadAll() override;
  std::string DecodeError(int32_t) override { return ""; }
  // Bytes received and not yet read (the socket itself is not asked).
  bool InputBufferContainsData() override;
  void SetParameter(const std::string&, const std::string&) override {}

  bool WriteBytes(const std::vector<uint8_t>& aBytes);
  // Exactly aCount bytes within the read time-out of the last read; failures raise, and so does a
  // count above kReadLimitBytes.
  std::vector<uint8_t> ReadBytes(int32_t aCount);
  // ReadUpTo for bytes, except that a failed read raises after its log line.
  std::vector<uint8_t> ReadBytesUpTo(const std::string& aChars);
  // ReadAll for bytes; empty after a time-out or a failure.
  std::vector<uint8_t> ReadAllBytes();

  const std::string& Host() const { return fHost; }
  uint16_t Port() const { return fPort; }

 private:
  // Complete: the terminator came (to-terminator reads) or the peer closed (to-close reads).
  // Limited: kReadLimitBytes came without either.
  enum class ReadEnd { Complete, TimedOut, Limited, Failed };
  struct ReadOutcome {
    ReadEnd End = ReadEnd::Complete;
    platform::NetResult Failure;
  };

  size_t Buffered() const { return fInput.size() - fInputStart; }
  std::string TakeBuffered(size_t aCount);
  // Receives more input, waiting at most aWaitMs.
  platform::NetResult Fill(int32_t aWaitMs);
  // How a read ends whose wait for more input did not deliver.
  static ReadOutcome Ended(const platform::NetResult& aResult, const std::string& aBytes);
  ReadOutcome ReadToTerminator(const std::string& aTerminators, std::string& aBytes);
  ReadOutcome ReadToClose(const ReadClock& aClock, std::string& aBytes);
  // The log line and error state of a read's end ("Read", "Read Timeout", "Read Limit",
  // aOperation + " Unexpected error").
  void Report(const ReadOutcome& aOutcome, const std::string& aBytes, const char* aOperation);
  // Waits until aCount bytes are buffered or aTimeoutMs pass.
  platform::NetResult WaitForBytes(size_t aCount, int32_t aTimeoutMs);
  void Send(const void* aData, size_t aCount);
  void RecordFailure(const platform::NetResult& aFailure);
  void ReportReadLimit(size_t aCount);

  std::string fHost;
  uint16_t fPort = 0;
  platform::TcpSocket fSocket;
  std::string fInput;  // received, not yet read: fInput[fInputStart..]
  size_t fInputStart = 0;
  // The read time-out the last timed read used; ReadBytes waits this long.
  int32_t fIOReadTimeout;
};

}  // namespace vrtf
