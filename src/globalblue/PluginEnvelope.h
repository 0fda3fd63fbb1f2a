#pragma once
// The ReceiptPrinterManager envelope that both plug-in libraries read: the printer manager's
// OPEN, PRINTNFR and CLOSE and the fiscal processor's OPEN and PROCESSRECEIPT.
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vrtf {

struct PluginEnvelope {
  using Children = std::vector<std::pair<std::string, std::string>>;
  std::string Driver;
  std::string LogId;
  Children Connection;  // in order; an empty Connection element when there are none
  Children Parameters;  // in order
  std::optional<int32_t> Handle;
  std::string Method;
};

// Writes the envelope as aDocument's content (declaration version 1.0, encoding utf-8; element
// ReceiptPrinterManager with Version 1.0, then Driver, LogId, Connection, Parameters, Handle when
// given, Method) and returns the document element, where the caller appends its payload. Values
// are escaped by the XML writer.
pugi::xml_node WritePluginEnvelope(pugi::xml_document& aDocument, const PluginEnvelope& aEnvelope);

}  // namespace vrtf
