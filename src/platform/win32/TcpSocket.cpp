/*
 * Offers a blocking-style TCP client built on a non-blocking Winsock socket, with time limits
 * enforced by WSAPoll against monotonic deadlines. Connect resolves the host and tries each
 * address in turn, keeping the first that connects. Send and Receive retry after WSAEWOULDBLOCK
 * once the socket reports ready. Results are NetResult values holding a status, a code, a message
 * and a byte count. fd_ holds the SOCKET as an int and is -1 when closed.
 */
#include "platform/TcpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

#include "platform/SystemError.h"
#include "platform/win32/Monotonic.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

// Winsock is started once for the process and left running: the host may use it too.
bool StartWinsock() {
  // A function-local static, so WSAStartup runs once even under concurrent first calls; WSACleanup
  // is never called.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Handle(int aFd) { return static_cast<SOCKET>(static_cast<unsigned>(aFd)); }

NetResult Failure(int aCode) {
  return {NetStatus::Failed, aCode, "Socket Error # " + std::to_string(aCode) + ": " + SystemErrorText(aCode), 0};
}

NetResult TimedOut(const char* aMessage) { return {NetStatus::TimedOut, kErrorTimedOut, aMessage, 0}; }

// A negative time is clamped to 0, so the deadline is now and WSAPoll does a single check without
// waiting.
int64_t DeadlineAfter(int32_t aMs) { return MonotonicMs() + std::max<int32_t>(aMs, 0); }

// Waits for aEvents on the socket until aDeadline: 1 ready, 0 timed out, -1 failed.
int WaitFor(SOCKET aSocket, short aEvents, int64_t aDeadline) {
  WSAPOLLFD p{aSocket, aEvents, 0};
  // Error and hang-up events also end the wait as ready; the caller then learns the outcome from
  // SO_ERROR or by retrying its call.
  return WSAPoll(&p, 1, PollWaitUntil(aDeadline));
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

void TcpSocket::Close() {
  if (fd_ >= 0) closesocket(Handle(fd_));
  fd_ = -1;
}

NetResult TcpSocket::Connect(const std::string& aHost, uint16_t aPort, int32_t aTimeoutMs) {
  Close();
  if (!StartWinsock()) return Failure(WSASYSNOTREADY);
  if (aHost.empty()) return {NetStatus::Failed, WSAEDESTADDRREQ, "Host name not specified.", 0};
  // One deadline covers name resolution and every address tried, so time spent on earlier
  // addresses shortens later attempts.
  const int64_t deadline = DeadlineAfter(aTimeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(aPort);
  if (int rc = getaddrinfo(aHost.c_str(), service.c_str(), &hints, &found); rc != 0)
    return {NetStatus::Failed, WSAEHOSTUNREACH, "Host not found: " + aHost + " (" + SystemErrorText(rc) + ")", 0};
  // Frees the address list on every return path below.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

  // The default result when resolution yields addresses but none can be used.
  NetResult last = Failure(WSAECONNREFUSED);
  for (addrinfo* a = found; a; a = a->ai_next) {
    SOCKET s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      last = Failure(WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    // Non-blocking, so connect returns WSAEWOULDBLOCK and can be waited on with the deadline; the
    // socket stays non-blocking for Send and Receive.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    int error = 0;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        const int ready = WaitFor(s, POLLWRNORM, deadline);
        // A time-out ends Connect at once, without trying the remaining addresses.
        if (ready == 0) {
          closesocket(s);
          return TimedOut("Connect timed out.");
        }
        int length = sizeof error;
        // Once the socket is writable, SO_ERROR holds the connect outcome, where 0 means
        // connected.
        if (ready < 0) error = WSAGetLastError();
        else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
          error = WSAGetLastError();
      }
    }
    if (error == 0) {
      fd_ = static_cast<int>(s);
      return {};
    }
    closesocket(s);
    last = Failure(error);
  }
  return last;
}

NetResult TcpSocket::Send(const void* aData, size_t aCount, int32_t aStallLimitMs) {
  if (fd_ < 0) return {NetStatus::Failed, kErrorNotConnected, "Not Connected.", 0};
  const auto* in = static_cast<const char*>(aData);
  NetResult result;
  // The stall limit restarts after every successful send, so a long transfer that keeps moving
  // never times out.
  int64_t deadline = DeadlineAfter(aStallLimitMs);
  while (result.Count < aCount) {
    // Pieces of at most 1 MiB keep the length within send's int parameter.
    const int chunk = static_cast<int>(std::min<size_t>(aCount - result.Count, 1 << 20));
    const int n = send(Handle(fd_), in + result.Count, chunk, 0);
    if (n > 0) {
      result.Count += static_cast<size_t>(n);
      deadline = DeadlineAfter(aStallLimitMs);
      continue;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return Failure(error);
    const int ready = WaitFor(Handle(fd_), POLLWRNORM, deadline);
    if (ready < 0) return Failure(WSAGetLastError());
    if (ready == 0) return TimedOut("Write timed out.");
  }
  return result;
}

NetResult TcpSocket::Receive(void* aBuffer, size_t aCapacity, int32_t aTimeoutMs) {
  if (fd_ < 0) return {NetStatus::Failed, kErrorNotConnected, "Not Connected.", 0};
  const int64_t deadline = DeadlineAfter(aTimeoutMs);
  // recv takes an int length, so larger buffers are clamped to INT32_MAX.
  const int capacity = static_cast<int>(std::min<size_t>(aCapacity, INT32_MAX));
  for (;;) {
    const int n = recv(Handle(fd_), static_cast<char*>(aBuffer), capacity, 0);
    // Returns as soon as any bytes arrive, possibly fewer than the capacity.
    if (n > 0) return {NetStatus::Done, 0, "", static_cast<size_t>(n)};
    if (n == 0) return {NetStatus::Closed, kErrorNotConnected, "Connection Closed Gracefully.", 0};
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return Failure(error);
    const int ready = WaitFor(Handle(fd_), POLLRDNORM, deadline);
    if (ready < 0) return Failure(WSAGetLastError());
    if (ready == 0) return TimedOut("Read timed out.");
  }
}

bool TcpSocket::PeerGone() const {
  if (fd_ < 0) return true;
  char probe;
  // MSG_PEEK leaves the byte queued. 0 means an orderly close, and WSAEWOULDBLOCK means connected
  // with nothing pending.
  const int n = recv(Handle(fd_), &probe, 1, MSG_PEEK);
  if (n > 0) return false;
  if (n == 0) return true;
  return WSAGetLastError() != WSAEWOULDBLOCK;
}

}  // namespace vrtf::platform
