/*
 * Writes the plug-in envelope into a pugixml document in a fixed element order. The Connection and
 * Parameters elements are written even when they have no children; Handle is written only when it
 * is set.
 */
#include "globalblue/PluginEnvelope.h"

#include "receipt/krptUtil.h"

namespace vrtf {

using namespace krptUtil;

pugi::xml_node WritePluginEnvelope(pugi::xml_document& aDocument, const PluginEnvelope& aEnvelope) {
  pugi::xml_node root = AddDocumentElement(aDocument, "ReceiptPrinterManager");
  root.append_attribute("Version") = "1.0";
  AddNode(root, "Driver", aEnvelope.Driver);
  AddNode(root, "LogId", aEnvelope.LogId);
  pugi::xml_node connection = root.append_child("Connection");
  for (const auto& [name, value] : aEnvelope.Connection) AddNode(connection, name, value);
  pugi::xml_node parameters = root.append_child("Parameters");
  for (const auto& [name, value] : aEnvelope.Parameters) AddNode(parameters, name, value);
  // The handle is written in decimal by std::to_string.
  if (aEnvelope.Handle) AddNode(root, "Handle", std::to_string(*aEnvelope.Handle));
  AddNode(root, "Method", aEnvelope.Method);
  return root;
}

}  // namespace vrtf
