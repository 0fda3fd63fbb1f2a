#include "io/IOHandlerFactory.h"

#include "base/VrError.h"
#include "io/IOHandlerCom.h"
#include "io/IOHandlerHttp.h"

namespace vrtf {

std::unique_ptr<kIOHandler> CreateChannel(const kConnection& aConnection, const std::string& aDirectory,
                                          const std::string& aFileName) {
  switch (aConnection.ConnectionType) {
    case vrConnectionType::HTTP:
      return std::make_unique<kIOHandler_HTTP>(&aConnection, aDirectory, aFileName);
    case vrConnectionType::Com:
      return std::make_unique<kIOHandler_Com>(&aConnection, aDirectory, aFileName);
    default:
      throw VrError("Connection Type " + kConnection::ConnectionTypeToString(aConnection.ConnectionType) +
                    " has no channel in this build");
  }
}

}  // namespace vrtf
