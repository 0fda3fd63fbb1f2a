#pragma once
// Closing a client's connection from inside a request handler, without sending a byte, for the
// drop-connection scenario. The HTTP server does not hand its socket to handlers, so the socket
// is found by its two endpoints.
#include <httplib.h>

#include <functional>

namespace vrtf::sandbox {

// Shuts the request's connection down in both directions; the server then fails to write its
// reply and closes the socket itself. Returns false when the socket was not found.
bool DropClientConnection(const httplib::Request& request);

// Shuts down every connection accepted on localPort whose client port `spare` does not name, so
// that a worker waiting on an idle kept-alive connection lets go at once.
void ShutDownConnections(int localPort, const std::function<bool(int remotePort)>& spare);

}  // namespace vrtf::sandbox
