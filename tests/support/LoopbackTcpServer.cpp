/*
 * Implements a loopback TCP server whose single background thread accepts one connection at a time
 * and hands it to the test's script as a TcpPeer. It also provides two ports that misbehave on
 * purpose: one whose connects get no answer and one with nobody listening. Every wait on a socket
 * polls in slices of at most 50 ms, so the shared stopping flag set by the server's destructor
 * soon ends both the receive loops and the accept loop. A peer's descriptor is closed when the
 * peer goes out of scope after the script returns, unless Reset has already closed it.
 */
#include "support/LoopbackTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <stdexcept>

namespace vrtf::test {
namespace {

using Clock = std::chrono::steady_clock;

// Port 0 in the zeroed address lets the system pick a free port; getsockname then reads back which
// one it chose, and that port is handed out through aPort.
int ListenOnLoopback(int aBacklog, uint16_t& aPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, aBacklog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  aPort = ntohs(address.sin_port);
  return fd;
}

// Milliseconds left until aDeadline, at most aSlice.
int WaitMs(Clock::time_point aDeadline, int aSlice = 50) {
  // For example, 120 ms left gives 50, 30 ms left gives 30 and a passed deadline gives 0, so poll
  // never blocks past the deadline.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, aSlice));
}

}  // namespace

TcpPeer::~TcpPeer() {
  if (fFd >= 0) close(fFd);
}

bool TcpPeer::Send(std::string_view aBytes) {
  while (!aBytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE; after
    // a partial send the loop sends the rest.
    ssize_t n = send(fFd, aBytes.data(), aBytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    aBytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string TcpPeer::Receive(size_t aCount, int aTimeoutMs) {
  std::string bytes;
  const auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
  char buffer[65536];
  while (bytes.size() < aCount && Clock::now() < deadline && !fStopping) {
    pollfd p{fFd, POLLIN, 0};
    if (poll(&p, 1, WaitMs(deadline)) <= 0) continue;
    // Reads no more than is still wanted, so bytes beyond aCount stay in the socket for the next
    // call.
    ssize_t n = recv(fFd, buffer, std::min(sizeof buffer, aCount - bytes.size()), 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::string TcpPeer::ReceiveAny(int aTimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
  char buffer[65536];
  while (Clock::now() < deadline && !fStopping) {
    pollfd p{fFd, POLLIN, 0};
    if (poll(&p, 1, WaitMs(deadline)) <= 0) continue;
    ssize_t n = recv(fFd, buffer, sizeof buffer, 0);
    // Returns after the first readable event: an orderly close (recv gives zero) and an error both
    // give an empty string.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  return {};
}

std::string TcpPeer::ReceiveUntilClosed(int aTimeoutMs) {
  std::string bytes;
  const auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
  // Each pass gets only the time still left, so the whole call is bounded by aTimeoutMs; the loop
  // ends on the first empty chunk.
  for (std::string chunk; !(chunk = ReceiveAny(WaitMs(deadline, INT32_MAX))).empty();) bytes += chunk;
  return bytes;
}

void TcpPeer::Pause(int aMs) { std::this_thread::sleep_for(std::chrono::milliseconds(aMs)); }

void TcpPeer::Reset() {
  // Linger on with a zero time makes close discard unsent data and send a reset.
  linger abort{1, 0};
  setsockopt(fFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  shutdown(fFd, SHUT_RD);
  close(fFd);
  fFd = -1;
}

LoopbackTcpServer::LoopbackTcpServer(Script aScript) : fScript(std::move(aScript)) {
  fListener = ListenOnLoopback(8, fPort);
  fThread = std::thread([this] { Run(); });
}

LoopbackTcpServer::~LoopbackTcpServer() {
  // Run notices the flag within one 50 ms poll, but a script sleeping in Pause still holds up the
  // join.
  fStopping = true;
  fThread.join();
  close(fListener);
}

void LoopbackTcpServer::Run() {
  while (!fStopping) {
    pollfd p{fListener, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the script runs, so a test sees the connection even while its script is still
    // going.
    ++fAccepted;
    // Answers go out at once, as a device's do; Nagle's delay would only measure the peer.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    TcpPeer peer(fd, fStopping);
    // The script runs on this thread, so further clients wait in the backlog of 8 until it
    // returns.
    fScript(peer);
  }
}

UnansweredPort::UnansweredPort() {
  // With backlog 0, the never-accepted connection from fFiller occupies the accept queue, so later
  // connects hang.
  fListener = ListenOnLoopback(0, fPort);
  fFiller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(fPort);
  if (connect(fFiller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot fill the accept queue");
}

UnansweredPort::~UnansweredPort() {
  close(fFiller);
  close(fListener);
}

uint16_t ClosedLoopbackPort() {
  uint16_t port = 0;
  // Closing the listener at once leaves a port that was just free and now has nobody listening on
  // it.
  close(ListenOnLoopback(1, port));
  return port;
}

}  // namespace vrtf::test
