/*
 * Connects a non-blocking TCP socket within a deadline and sends and receives through it, turning
 * each outcome into a NetResult with status, error code, message and byte count. Connect tries the
 * resolver's addresses in order until one connects. Send and Receive try the socket first and wait
 * in poll only on EAGAIN. Close and the destructor release the descriptor.
 */
#include "platform/TcpSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/SystemError.h"
#include "platform/posix/Monotonic.h"

namespace vrtf::platform {
namespace {

NetResult Failure(int aCode) {
  return {NetStatus::Failed, aCode, "Socket Error # " + std::to_string(aCode) + ": " + SystemErrorText(aCode), 0};
}

NetResult TimedOut(const char* aMessage) { return {NetStatus::TimedOut, ETIMEDOUT, aMessage, 0}; }

// Negative times become 0, which makes poll return at once.
int64_t DeadlineAfter(int32_t aMs) { return MonotonicMs() + std::max<int32_t>(aMs, 0); }

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

void TcpSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

NetResult TcpSocket::Connect(const std::string& aHost, uint16_t aPort, int32_t aTimeoutMs) {
  Close();
  if (aHost.empty()) return {NetStatus::Failed, EDESTADDRREQ, "Host name not specified.", 0};
  const int64_t deadline = DeadlineAfter(aTimeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service name lookup is made.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(aPort);
  if (int rc = getaddrinfo(aHost.c_str(), service.c_str(), &hints, &found); rc != 0)
    return {NetStatus::Failed, EHOSTUNREACH, "Host not found: " + aHost + " (" + gai_strerror(rc) + ")", 0};
  // freeaddrinfo runs on every return path below.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

  // Starts as ECONNREFUSED and is replaced by each address's failure; the last one is returned
  // when none connects.
  NetResult last = Failure(ECONNREFUSED);
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = Failure(errno);
      continue;
    }
    int on = 1;
    // TCP_NODELAY sends small writes at once instead of coalescing them; its result is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      // The connection completes in the background; a writable socket means it finished, and
      // SO_ERROR tells how.
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do ready = poll(&p, 1, PollWaitUntil(deadline));
        while (ready < 0 && errno == EINTR);
        // The deadline is shared by all addresses, and a timeout on one ends the call without
        // trying the rest.
        if (ready == 0) {
          close(fd);
          return TimedOut("Connect timed out.");
        }
        socklen_t length = sizeof error;
        if (ready < 0) error = errno;
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
    if (error == 0) {
      fd_ = fd;
      return {};
    }
    close(fd);
    last = Failure(error);
  }
  return last;
}

NetResult TcpSocket::Send(const void* aData, size_t aCount, int32_t aStallLimitMs) {
  if (fd_ < 0) return {NetStatus::Failed, ENOTCONN, "Not Connected.", 0};
  const auto* in = static_cast<const char*>(aData);
  NetResult result;
  int64_t deadline = DeadlineAfter(aStallLimitMs);
  while (result.Count < aCount) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
    ssize_t n = send(fd_, in + result.Count, aCount - result.Count, MSG_NOSIGNAL);
    if (n > 0) {
      result.Count += static_cast<size_t>(n);
      // Each chunk sent restarts the stall limit.
      deadline = DeadlineAfter(aStallLimitMs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Failure(errno);
    pollfd p{fd_, POLLOUT, 0};
    int ready = poll(&p, 1, PollWaitUntil(deadline));
    if (ready < 0 && errno != EINTR) return Failure(errno);
    // Failure and timeout results carry a count of 0 even when some bytes went out.
    if (ready == 0) return TimedOut("Write timed out.");
  }
  return result;
}

NetResult TcpSocket::Receive(void* aBuffer, size_t aCapacity, int32_t aTimeoutMs) {
  if (fd_ < 0) return {NetStatus::Failed, ENOTCONN, "Not Connected.", 0};
  const int64_t deadline = DeadlineAfter(aTimeoutMs);
  for (;;) {
    // Returns as soon as any data arrives, without filling aCapacity.
    ssize_t n = recv(fd_, aBuffer, aCapacity, MSG_DONTWAIT);
    if (n > 0) return {NetStatus::Done, 0, "", static_cast<size_t>(n)};
    // Zero bytes means the peer closed the connection in order.
    if (n == 0) return {NetStatus::Closed, ENOTCONN, "Connection Closed Gracefully.", 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Failure(errno);
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, PollWaitUntil(deadline));
    if (ready < 0 && errno != EINTR) return Failure(errno);
    if (ready == 0) return TimedOut("Read timed out.");
  }
}

// Peeks one byte without consuming it: waiting data or an empty queue (EAGAIN) means the peer is
// there; an orderly close or another error means it is gone.
bool TcpSocket::PeerGone() const {
  if (fd_ < 0) return true;
  char probe;
  ssize_t n = recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return false;
  if (n == 0) return true;
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace vrtf::platform
