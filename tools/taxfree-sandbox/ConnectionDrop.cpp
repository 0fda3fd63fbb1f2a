/*
 * Finds the socket descriptor of a sandbox HTTP connection and shuts it down, so a request can end
 * its own connection. Over TLS the descriptor comes from the SSL object. Over plain HTTP, every
 * descriptor below the open-file limit is scanned for one whose local and remote ports match the
 * request. ShutDownConnections scans the same way and shuts down each connection on a local port
 * whose remote port the spare callback rejects.
 */
#include "ConnectionDrop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <openssl/ssl.h>

namespace vrtf::sandbox {
namespace {

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  // -1 for any other address family, so a non-IP descriptor matches no valid port.
  return -1;
}

bool HasEndpoints(int fd, int localPort, int remotePort) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  socklen_t localLength = sizeof(local);
  socklen_t remoteLength = sizeof(remote);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) return false;
  return PortOf(local) == localPort && PortOf(remote) == remotePort;
}

int HighestDescriptor() {
  rlimit limit{};
  // The scan is bounded by the soft limit, capped at 65536; 65536 is also used when getrlimit
  // fails.
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) : 65536;
}

int FindSocket(const httplib::Request& request) {
  if (request.ssl != nullptr) return SSL_get_fd(request.ssl);
  // Only loopback clients reach the sandbox, so the two ports identify the connection.
  for (int fd = 0, highest = HighestDescriptor(); fd < highest; ++fd) {
    if (HasEndpoints(fd, request.local_port, request.remote_port)) return fd;
  }
  return -1;
}

}  // namespace

bool DropClientConnection(const httplib::Request& request) {
  const int fd = FindSocket(request);
  // Returns false when no descriptor matched the request.
  if (fd < 0) return false;
  // SO_LINGER 0 would send a reset; a plain shutdown gives the client a clean end of stream.
  return shutdown(fd, SHUT_RDWR) == 0;
}

}  // namespace vrtf::sandbox

namespace vrtf::sandbox {

void ShutDownConnections(int localPort, const std::function<bool(int remotePort)>& spare) {
  for (int fd = 0, highest = HighestDescriptor(); fd < highest; ++fd) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localLength = sizeof(local);
    socklen_t remoteLength = sizeof(remote);
    // Descriptors that are not sockets fail getsockname and are skipped, as are sockets bound to
    // other ports.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || PortOf(local) != localPort) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) continue;  // not connected
    // shutdown rather than close leaves the descriptor open for its owner, whose reads then see
    // end of stream.
    if (!spare(PortOf(remote))) shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace vrtf::sandbox
