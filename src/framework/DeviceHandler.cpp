#include "framework/DeviceHandler.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/SafeFileName.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "io/IOHandlerFactory.h"
#include "platform/FileSystem.h"

namespace vrtf {

using namespace tVR_XMLUtils;

void kDeviceHandler::Deserialize(std::string_view aXml, pugi::xml_document& aDocument) {
  ParseXmlDocument(aXml, aDocument);
  pugi::xml_node root = aDocument.document_element();
  // One pass finds the first element of every name this reader needs; the values are then read in
  // their fixed order, so the error names the first failing one in that order, whatever the order of
  // the request's elements.
  enum { kType, kDriver, kMethod, kHandle, kLogId, kConnection, kParameters, kCount };
  static constexpr const char* kNames[kCount] = {"Type", "Driver", "Method", "Handle", "LogId", "Connection", "Parameters"};
  pugi::xml_node nodes[kCount];
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    for (int i = 0; i < kCount; ++i)
      if (!nodes[i] && name[0] == kNames[i][0] && std::strcmp(name, kNames[i]) == 0) nodes[i] = child;
  }
  auto text = [&](int i) { return nodes[i] ? GetElementValueAsString(nodes[i]) : std::string(); };
  fType = text(kType);
  fDriver = text(kDriver);
  fMethod = text(kMethod);
  fDeviceHandle = nodes[kHandle] ? GetElementValueAsInteger(nodes[kHandle]) : 0;
  fLogId = text(kLogId);

  if (nodes[kConnection]) ReadConnection(nodes[kConnection]);

  pugi::xml_node parameters = nodes[kParameters];
  if (!parameters) throw VrError("Parameters node not found");
  // A repeated element yields the first one's value. Names are compared by text; a request with
  // many parameters stays linear through the map, a short one never builds it.
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, size_t> firstByName;
  for (pugi::xml_node child = parameters.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = child.name();
    size_t first = fParameters.size();
    if (fParameters.size() < 16) {
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) { first = i; break; }
    } else {
      if (firstByName.empty())
        for (size_t i = 0; i < names.size(); ++i) firstByName.try_emplace(names[i], i);
      first = firstByName.try_emplace(name, fParameters.size()).first->second;
    }
    std::string value = first == fParameters.size() ? GetElementValueAsString(child) : fParameters[first].second;
    fParameters.emplace_back(LowerCase(name), std::move(value));
    names.push_back(name);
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
  // OPOS: the plug-in library that supplies the fiscal printer control (none: the built-in one).
  if (type == vrConnectionType::DLL || type == vrConnectionType::OPOS)
    c.LibraryName = GetNodeValueAsString(aConnection, "LibraryName");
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

namespace {

// What the log writer adds to the name: "_yyyymmdd.log", and "_yyyymmddhhnnsszzz" more when it
// moves a full file aside.
constexpr size_t kLogNameSuffix = 31;
constexpr size_t kLogIdHashLength = 17;  // "~" and 16 hexadecimal digits

uint64_t Fnv1a64(std::string_view aText) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : aText) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// "<driver>_<LogId>", short enough that every log file name built from it fits the file system's
// limit. A long LogId keeps its beginning and ends in a hash of the whole LogId, so the same LogId
// always gives the same file and two long ones that share a beginning give two.
std::string LogFileBaseName(const std::string& aDriver, const std::string& aLogId, const std::string& aLogDir) {
  // The log id comes from the request: it must not name a file outside the log folder.
  std::string name = SafeFileNamePart(aDriver + "_" + aLogId);
  const size_t nameMax = platform::MaxFileNameLength(aLogDir);
  const size_t budget = nameMax > kLogNameSuffix + 2 * kLogIdHashLength ? nameMax - kLogNameSuffix : kLogIdHashLength * 2;
  if (name.size() <= budget) return name;
  size_t keep = budget - kLogIdHashLength;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // whole UTF-8 characters
  char hash[kLogIdHashLength + 1];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a64(aLogId)));
  return name.substr(0, keep) + hash;
}

}  // namespace

std::unique_ptr<kIOHandler> kDeviceHandler::CreateIOHandler(const std::string& aLogDir) const {
  std::unique_ptr<kIOHandler> channel = CreateChannel(fConnection, aLogDir, LogFileBaseName(fDriver, fLogId, aLogDir));
  channel->HexLog = LowerCase(GetParameter("HexLog")) == "true";
  return channel;
}

}  // namespace vrtf
