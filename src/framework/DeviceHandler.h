#pragma once
// The parsed request common to every device driver of the family: driver, device handle, log id,
// connection settings and the named parameters.
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/Connection.h"
#include "io/IOHandler.h"

namespace vrtf {

class kDeviceHandler {
 public:
  virtual ~kDeviceHandler() = default;

  // Parses aXml into aDocument and fills the handler. Raises the parser's message, the value
  // readers' messages, the connection converters' messages and "Parameters node not found".
  void Deserialize(std::string_view aXml, pugi::xml_document& aDocument);

  // Parameter names compare without regard to letter case; the first entry of a name counts.
  std::string GetParameter(std::string_view aName) const;
  bool ParameterExists(std::string_view aName) const;
  void SetParameter(std::string_view aName, std::string_view aValue);

  // The channel of the connection type, logging to aLogDir/<Driver>_<LogId>_yyyymmdd.log.
  std::unique_ptr<kIOHandler> CreateIOHandler(const std::string& aLogDir) const;

  const std::string& Type() const { return fType; }
  const std::string& Driver() const { return fDriver; }
  const std::string& Method() const { return fMethod; }
  kConnection& Connection() { return fConnection; }
  const kConnection& Connection() const { return fConnection; }
  int32_t DeviceHandle() const { return fDeviceHandle; }
  const std::string& LogId() const { return fLogId; }
  const std::vector<std::pair<std::string, std::string>>& Parameters() const { return fParameters; }

  void SetDriver(std::string aValue) { fDriver = std::move(aValue); }
  void SetDeviceHandle(int32_t aValue) { fDeviceHandle = aValue; }
  void SetLogId(std::string aValue) { fLogId = std::move(aValue); }

 private:
  void ReadConnection(const pugi::xml_node& aConnection);

  std::string fType;
  std::string fDriver;
  std::string fMethod;
  kConnection fConnection;
  int32_t fDeviceHandle = 0;
  // Entries as (lower-case name, value), in document order.
  std::vector<std::pair<std::string, std::string>> fParameters;
  std::string fLogId;
};

}  // namespace vrtf
