/*
 * Maps a connection's type to the channel class that serves it, then builds that channel from the
 * connection, log folder and log file name. The caller owns the channel it gets back.
 */
#include "io/IOHandlerFactory.h"

#include "base/VrError.h"
#include "io/IOHandlerCom.h"
#include "io/IOHandlerDll.h"
#include "io/IOHandlerHttp.h"
#include "io/IOHandlerOPOS.h"
#include "io/IOHandlerSerial.h"
#include "io/IOHandlerSpool.h"
#include "io/IOHandlerTcp.h"

namespace vrtf {

std::unique_ptr<kIOHandler> CreateChannel(const kConnection& aConnection, const std::string& aDirectory,
                                          const std::string& aFileName) {
  switch (aConnection.ConnectionType) {
    case vrConnectionType::HTTP:
      // A channel constructor can throw, for example the DLL channel when its library fails to
      // load; the exception passes on to the caller.
      return std::make_unique<kIOHandler_HTTP>(&aConnection, aDirectory, aFileName);
    case vrConnectionType::Com:
      return std::make_unique<kIOHandler_Com>(&aConnection, aDirectory, aFileName);
    case vrConnectionType::Serial:
      return std::make_unique<kIOHandler_Serial>(&aConnection, aDirectory, aFileName);
    case vrConnectionType::TCP:
      return std::make_unique<kIOHandler_TCP>(&aConnection, aDirectory, aFileName);
    case vrConnectionType::DLL:
      return std::make_unique<kIOHandler_Dll>(&aConnection, aDirectory, aFileName);
    case vrConnectionType::Spool:
      return std::make_unique<kIOHandler_Spool>(&aConnection, aDirectory, aFileName);
    case vrConnectionType::OPOS:
      return std::make_unique<kIOHandler_OPOS>(&aConnection, aDirectory, aFileName);
    default:
      // Any other type throws VrError naming that type, so the caller never gets a null channel.
      throw VrError("Connection Type " + kConnection::ConnectionTypeToString(aConnection.ConnectionType) +
                    " has no channel in this build");
  }
}

}  // namespace vrtf
