/*
 * Parses the ReceiptPrinterManager envelope into a ManagerRequest and looks up its parameters. The
 * XML is parsed into the request's own document. The root, driver, connection, parameters, handle
 * and method are then read in that order, so the first failure in that order is the message
 * raised.
 */
#include "ManagerRequest.h"

#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"

namespace vrtf::printer {
namespace {

using namespace tVR_XMLUtils;

// Method names match ignoring letter case; an empty name gets its own message.
ManagerMethod DecodeMethod(const std::string& aName) {
  if (SameText(aName, "OPEN")) return ManagerMethod::Open;
  if (SameText(aName, "PRINTNFR")) return ManagerMethod::PrintNonFiscal;
  if (SameText(aName, "CLOSE")) return ManagerMethod::Close;
  if (aName.empty()) throw VrError("Method is missing");
  throw VrError("Method " + aName + " is not supported (OPEN, PRINTNFR, CLOSE)");
}

}  // namespace

// The first parameter of that name wins; an absent one and an empty value both give empty text.
std::string ManagerRequest::Parameter(std::string_view aName) const {
  for (const auto& [name, value] : Parameters)
    if (SameText(name, aName)) return value;
  return {};
}

void ParseManagerRequest(std::string_view aText, ManagerRequest& aRequest) {
  ParseXmlDocument(aText, aRequest.Document);
  pugi::xml_node root = aRequest.Document.document_element();
  // The root name and the driver are compared exactly, letter case included.
  if (std::string_view(root.name()) != "ReceiptPrinterManager")
    throw VrError(std::string("Request element is ") + root.name() + ", expected ReceiptPrinterManager");

  const std::string driver = GetNodeValueAsString(root, "Driver");
  if (driver != kManagerDriver) throw VrError("Driver " + driver + " is not supported (" + kManagerDriver + ")");
  aRequest.LogId = GetNodeValueAsString(root, "LogId");

  pugi::xml_node connection = FindChild(root, "Connection");
  PrinterConnection& c = aRequest.Connection;
  // Each Connection child fills the member of the same name, kept as the text sent.
  std::pair<const char*, std::string*> fields[] = {
      {"Type", &c.Type},         {"ConnectTimeout", &c.ConnectTimeout}, {"ReadTimeout", &c.ReadTimeout},
      {"Address", &c.Address},   {"Port", &c.Port},                     {"URL", &c.URL},
      {"AuthType", &c.AuthType}, {"User", &c.User},                     {"Password", &c.Password},
      {"SerialPort", &c.SerialPort}, {"Speed", &c.Speed},               {"DataBits", &c.DataBits},
      {"Parity", &c.Parity},     {"StopBits", &c.StopBits},             {"LibraryName", &c.LibraryName},
      {"PrinterName", &c.PrinterName}};
  for (auto& [name, value] : fields) *value = GetNodeValueAsString(connection, name);

  // Only element children count, kept in document order with duplicates.
  for (pugi::xml_node node : FindChild(root, "Parameters").children())
    if (node.type() == pugi::node_element) aRequest.Parameters.emplace_back(node.name(), GetElementValueAsString(node));

  // Handle stays unset when its element is absent; a present one must parse as an integer.
  if (HasNode(root, "Handle")) {
    const std::string handle = GetNodeValueAsString(root, "Handle");
    int32_t value = 0;
    if (!TryStrToInt(handle, value)) throw VrError("Handle '" + handle + "' is not a number");
    aRequest.Handle = value;
  }
  // Decoded last, so a bad method is reported only when everything before it parsed.
  aRequest.MethodName = GetNodeValueAsString(root, "Method");
  aRequest.Method = DecodeMethod(aRequest.MethodName);
}

}  // namespace vrtf::printer
