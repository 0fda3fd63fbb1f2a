#pragma once
// A TCP client connection: connect with a time-out, send, and receive with a time-out.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrtf::platform {

enum class NetStatus { Done, TimedOut, Closed, Failed };

struct NetResult {
  NetStatus Status = NetStatus::Done;
  int Code = 0;         // the system error number (kErrorTimedOut, kErrorNotConnected for those)
  std::string Message;  // set unless Done: "Read timed out.", "Connection Closed Gracefully.", ...
  size_t Count = 0;     // bytes moved
};

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves the host and connects to the first of its addresses that answers, waiting at most
  // aTimeoutMs in all. Small writes go out at once (no Nagle delay).
  NetResult Connect(const std::string& aHost, uint16_t aPort, int32_t aTimeoutMs);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Sends every byte; fails when the peer takes nothing for aStallLimitMs.
  NetResult Send(const void* aData, size_t aCount, int32_t aStallLimitMs);
  // Waits at most aTimeoutMs (0: not at all) for data and takes what has arrived, up to
  // aCapacity bytes. Closed when the peer has closed its side.
  NetResult Receive(void* aBuffer, size_t aCapacity, int32_t aTimeoutMs);
  // Without waiting: the peer has closed or reset the connection and nothing is left to read.
  bool PeerGone() const;

 private:
  int fd_ = -1;
};

}  // namespace vrtf::platform
