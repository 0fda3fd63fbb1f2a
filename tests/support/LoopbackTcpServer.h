#pragma once
// A TCP server on 127.0.0.1 for the TCP channel's tests and benchmarks. Every accepted connection
// runs a script on the server's thread: the device's side of the conversation.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vrtf::test {

// The server's end of one connection.
class TcpPeer {
 public:
  TcpPeer(int aFd, const std::atomic<bool>& aStopping) : fFd(aFd), fStopping(aStopping) {}
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;
  // Every byte, or false when the client has gone.
  bool Send(std::string_view aBytes);
  // Up to aCount bytes, whatever has come within aTimeoutMs.
  std::string Receive(size_t aCount, int aTimeoutMs);
  // The first bytes that come within aTimeoutMs; empty when none came or the client closed.
  std::string ReceiveAny(int aTimeoutMs);
  // Whatever comes until the client closes its side (or aTimeoutMs pass, or the server stops).
  std::string ReceiveUntilClosed(int aTimeoutMs);
  // Sends nothing until the client closes (or aTimeoutMs pass, or the server stops).
  void StaySilent(int aTimeoutMs = 10000) { ReceiveUntilClosed(aTimeoutMs); }
  void Pause(int aMs);
  // Aborts the connection: the client sees a reset, not an orderly close.
  void Reset();
  bool Stopping() const { return fStopping; }

 private:
  int fFd;
  const std::atomic<bool>& fStopping;
};

class LoopbackTcpServer {
 public:
  using Script = std::function<void(TcpPeer&)>;
  explicit LoopbackTcpServer(Script aScript);
  ~LoopbackTcpServer();
  LoopbackTcpServer(const LoopbackTcpServer&) = delete;
  LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

  uint16_t Port() const { return fPort; }
  int Accepted() const { return fAccepted; }

 private:
  void Run();

  Script fScript;
  int fListener = -1;
  uint16_t fPort = 0;
  std::atomic<bool> fStopping{false};
  std::atomic<int> fAccepted{0};
  std::thread fThread;
};

// A loopback port that takes no new connection: its one-place accept queue is full, so a connect
// attempt gets no answer until it gives up.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  uint16_t Port() const { return fPort; }

 private:
  int fListener = -1;
  int fFiller = -1;
  uint16_t fPort = 0;
};

// A loopback port with nobody listening (connects are refused).
uint16_t ClosedLoopbackPort();

}  // namespace vrtf::test
