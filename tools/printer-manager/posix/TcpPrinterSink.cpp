// The raw socket printer on POSIX sockets; the one file of the printer manager that talks to the
// operating system directly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "PrinterSink.h"
#include "base/VrError.h"

namespace vrtf::printer {
namespace {

// Waits for the socket to take more bytes (or finish connecting) within the time left.
bool WaitWritable(int aSocket, std::chrono::steady_clock::time_point aDeadline) {
  // Each pass recomputes the time left from the fixed deadline, so a retry after a signal
  // interruption never extends the total wait. A timeout or any other poll error returns false.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{aSocket, POLLOUT, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Owns the connected non-blocking socket and closes it when destroyed; copying is deleted so the
// descriptor is closed only once.
class TcpPrinterSink : public PrinterSink {
 public:
  TcpPrinterSink(std::string aTarget, int aSocket, int aWriteTimeoutMs)
      : target_(std::move(aTarget)), socket_(aSocket), writeTimeoutMs_(aWriteTimeoutMs) {}
  ~TcpPrinterSink() override { close(socket_); }
  TcpPrinterSink(const TcpPrinterSink&) = delete;
  TcpPrinterSink& operator=(const TcpPrinterSink&) = delete;

  void Write(std::string_view aBytes) override {
    // One deadline covers the whole document, not each send. With 5000 ms, a printer that takes
    // half the bytes and then stalls fails 5000 ms after Write began.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
    size_t sent = 0;
    // Loops until every byte is taken; a short send just advances sent.
    while (sent < aBytes.size()) {
      // MSG_NOSIGNAL: a printer that went away must not raise SIGPIPE in the host.
      const ssize_t n = send(socket_, aBytes.data() + sent, aBytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitWritable(socket_, deadline))
          throw VrError("Printer " + target_ + " took no data for " + std::to_string(writeTimeoutMs_) + " ms");
      } else {
        throw VrError("Printer " + target_ + " cannot be written: " + std::strerror(errno));
      }
    }
  }
  std::string Describe() const override { return "TCP " + target_; }

 private:
  std::string target_;
  int socket_;
  int writeTimeoutMs_;
};

}  // namespace

std::unique_ptr<PrinterSink> OpenTcpPrinterSink(const std::string& aAddress, int aPort, int aConnectTimeoutMs,
                                                int aWriteTimeoutMs) {
  const std::string target = aAddress + ":" + std::to_string(aPort);
  addrinfo hints{};
  // AF_UNSPEC lets the name resolve to IPv4 and IPv6 addresses; they are tried in the order
  // getaddrinfo returns them.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(aAddress.c_str(), std::to_string(aPort).c_str(), &hints, &found);
  if (lookup != 0) throw VrError("Printer address " + aAddress + " cannot be resolved: " + gai_strerror(lookup));
  std::string lastError = "no address";
  // One deadline serves all addresses, so time spent on a failed first address is taken from the
  // ones after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aConnectTimeoutMs);
  int connected = -1;
  for (addrinfo* address = found; address && connected < 0; address = address->ai_next) {
    // Non-blocking so that connect can be bounded by poll; close-on-exec so a launched process
    // does not inherit the printer connection.
    const int s = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (s < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    int result = connect(s, address->ai_addr, address->ai_addrlen);
    // EINPROGRESS means the connection is still being made. Writability then says it finished, and
    // SO_ERROR tells whether it succeeded.
    if (result < 0 && errno == EINPROGRESS) {
      if (WaitWritable(s, deadline)) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
        result = error == 0 ? 0 : -1;
        // errno is set to the connection's outcome so the strerror below reports it; ETIMEDOUT
        // stands for the deadline passing.
        errno = error;
      } else {
        errno = ETIMEDOUT;
      }
    }
    // The first address that connects ends the loop; each socket that failed is closed.
    if (result == 0) connected = s;
    else {
      lastError = std::strerror(errno);
      close(s);
    }
  }
  freeaddrinfo(found);
  // lastError holds the reason of the last address tried, or "no address" when none was tried.
  if (connected < 0) throw VrError("Printer " + target + " cannot be reached: " + lastError);
  return std::make_unique<TcpPrinterSink>(target, connected, aWriteTimeoutMs);
}

}  // namespace vrtf::printer
