#include "framework/DeviceHandler.h"

#include <unordered_map>

#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "io/IOHandlerFactory.h"

namespace vrtf {

using namespace tVR_XMLUtils;

void kDeviceHandler::Deserialize(std::string_view aXml, pugi::xml_document& aDocument) {
  ParseXmlDocument(aXml, aDocument);
  pugi::xml_node root = aDocument.document_element();
  fType = GetNodeValueAsString(root, "Type");
  fDriver = GetNodeValueAsString(root, "Driver");
  fMethod = GetNodeValueAsString(root, "Method");
  fDeviceHandle = GetNodeValueAsInteger(root, "Handle");
  fLogId = GetNodeValueAsString(root, "LogId");

  if (pugi::xml_node connection = FindChild(root, "Connection")) ReadConnection(connection);

  pugi::xml_node parameters = FindChild(root, "Parameters");
  if (!parameters) throw VrError("Parameters node not found");
  // A repeated element yields the first one's value; remembering values by name keeps a request
  // with many parameters linear.
  std::unordered_map<std::string_view, std::string> firstValues;
  for (pugi::xml_node child = parameters.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    auto [entry, inserted] = firstValues.try_emplace(child.name());
    if (inserted) entry->second = GetElementValueAsString(child);
    fParameters.emplace_back(LowerCase(child.name()), entry->second);
  }

  if (ParameterExists("DeviceName")) fConnection.DeviceName = GetParameter("DeviceName");
  if (ParameterExists("ConnectTimeout")) fConnection.SetConnectTimeOut(StrToInt(GetParameter("ConnectTimeout")));
}

void kDeviceHandler::ReadConnection(const pugi::xml_node& aConnection) {
  kConnection& c = fConnection;
  c.ConnectionType = kConnection::ConvertConnectionType(GetNodeValueAsString(aConnection, "Type"));
  c.SetConnectTimeOut(GetNodeValueAsInteger(aConnection, "ConnectTimeout"));
  c.SetReadTimeOut(GetNodeValueAsInteger(aConnection, "ReadTimeout"));

  const vrConnectionType type = c.ConnectionType;
  const bool network = type == vrConnectionType::TCP || type == vrConnectionType::HTTP;
  const bool account = network || type == vrConnectionType::Serial;
  if (type == vrConnectionType::OPOS) c.DeviceName = GetNodeValueAsString(aConnection, "DeviceName");
  if (network) {
    c.Address = GetNodeValueAsString(aConnection, "Address");
    c.Port = GetNodeValueAsInteger(aConnection, "Port");
  }
  if (account) {
    c.URL = GetNodeValueAsString(aConnection, "URL");
    c.AuthType = kConnection::ConvertAuthType(GetNodeValueAsString(aConnection, "AuthType"));
    c.User = GetNodeValueAsString(aConnection, "User");
    c.Password = GetNodeValueAsString(aConnection, "Password");
  }
  if (type == vrConnectionType::Serial) {
    c.SerialPort = GetNodeValueAsString(aConnection, "SerialPort");
    c.Speed = GetNodeValueAsInteger(aConnection, "Speed");
    c.DataBits = GetNodeValueAsInteger(aConnection, "DataBits");
    c.Parity = kConnection::ConvertParity(GetNodeValueAsString(aConnection, "Parity"));
    c.StopBits = GetNodeValueAsInteger(aConnection, "StopBits");
  }
  if (type == vrConnectionType::DLL) c.LibraryName = GetNodeValueAsString(aConnection, "LibraryName");
  if (type == vrConnectionType::Spool) c.PrinterName = GetNodeValueAsString(aConnection, "PrinterName");
}

std::string kDeviceHandler::GetParameter(std::string_view aName) const {
  std::string lower = LowerCase(aName);
  for (const auto& [name, value] : fParameters)
    if (name == lower) return value;
  return "";
}

bool kDeviceHandler::ParameterExists(std::string_view aName) const {
  std::string lower = LowerCase(aName);
  for (const auto& entry : fParameters)
    if (entry.first == lower) return true;
  return false;
}

void kDeviceHandler::SetParameter(std::string_view aName, std::string_view aValue) {
  std::string lower = LowerCase(aName);
  for (auto& entry : fParameters)
    if (entry.first == lower) {
      entry.second = aValue;
      return;
    }
  fParameters.emplace_back(lower, aValue);
}

std::unique_ptr<kIOHandler> kDeviceHandler::CreateIOHandler(const std::string& aLogDir) const {
  std::unique_ptr<kIOHandler> channel = CreateChannel(fConnection, aLogDir, fDriver + "_" + fLogId);
  channel->HexLog = LowerCase(GetParameter("HexLog")) == "true";
  return channel;
}

}  // namespace vrtf
