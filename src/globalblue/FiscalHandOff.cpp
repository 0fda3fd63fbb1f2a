/*
 * Hands a Greek sale to the shop's fiscal processor library and fetches the fiscal receipt it
 * made. RunFiscalProcessorHandOff loads the library and calls its OPEN export for a handle. It
 * then calls PROCESSRECEIPT with that handle and the receipt, reads the invoice number and time
 * from the reply, and looks that invoice up in the fiscal database. FiscalReceiptOfOriginalSale
 * repeats only the lookup, for a sale already handed off, and FiscalReceiptValue reads single
 * values from the XML either returns.
 */
#include "globalblue/FiscalHandOff.h"

#include <cstdint>
#include <optional>
#include <pugixml.hpp>

#include "base/Bstr.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "framework/DeviceHandler.h"
#include "globalblue/FiscalDatabase.h"
#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/PluginEnvelope.h"
#include "receipt/Receipt.h"

namespace vrtf {
namespace {

using OpenExport = int16_t (*)(BSTR aRequest, int32_t* aHandle, BSTR* aError);
using ProcessReceiptExport = int16_t (*)(BSTR aRequest, BSTR* aReply, BSTR* aError);

// The envelope both requests share; aHandle and aReceipt only for PROCESSRECEIPT.
std::string BuildRequest(const FiscalProcessorSettings& aSettings, const char* aMethod, const int32_t* aHandle,
                         const kReceipt* aReceipt) {
  // Processor, ApiKey and Test travel as named parameters; the empty braces leave the other
  // envelope members at their defaults.
  PluginEnvelope envelope{aSettings.Processor,
                          aSettings.LogId,
                          {},
                          {{"Processor", aSettings.Processor}, {"ApiKey", aSettings.ApiKey}, {"Test", aSettings.Test}},
                          {},
                          aMethod};
  if (aHandle) envelope.Handle = *aHandle;
  pugi::xml_document document;
  pugi::xml_node root = WritePluginEnvelope(document, envelope);
  // The receipt's own XML is parsed and its root element is copied under the envelope root, so
  // PROCESSRECEIPT carries the whole receipt; XML that does not parse is raised.
  if (aReceipt) {
    pugi::xml_document receipt;
    ParseXmlDocument(aReceipt->Serialize(), receipt);
    root.append_copy(receipt.document_element());
  }
  return XmlToString(document);
}

// The library of this processor name, loaded on first use.
const platform::DynamicLibrary& ProcessorLibrary(const std::string& aFileName) {
  LoadLibraryOnce(aFileName);
  // The library is taken from the shared table of loaded libraries, and a name with no entry is
  // raised as a load failure.
  auto found = gLoadedLibraries().find(aFileName);
  if (found == gLoadedLibraries().end()) throw VrError("Unable to Load Library " + aFileName);
  return found->second;
}

template <typename Export>
Export FindExport(const platform::DynamicLibrary& aLibrary, const char* aName, const std::string& aFileName) {
  void* symbol = aLibrary.Symbol(aName);
  // A missing export is raised with its name and the library's file name.
  if (!symbol) throw VrError(std::string("Unable to find method ") + aName + " in " + aFileName);
  return reinterpret_cast<Export>(symbol);
}

struct FiscalInvoice {
  std::string Number;
  TDateTime DateTime = 0;
};

FiscalInvoice ReadProcessReceiptReply(const std::string& aReply) {
  pugi::xml_document document;
  try {
    // A parse failure is raised again with a prefix saying the processor's reply is not XML.
    ParseXmlDocument(aReply, document);
  } catch (const VrError& e) {
    throw VrError("The fiscal processor's reply is not an XML document: " + std::string(e.what()));
  }
  pugi::xml_node receipt = tVR_XMLUtils::FindChild(document.document_element(), "Receipt");
  if (!receipt) throw VrError("The fiscal processor's reply has no Receipt element");
  // Both values must be present and non-empty in the Receipt element; the first one missing is
  // named in the error.
  for (const char* name : {"InvoiceNumber", "InvoiceDateTime"})
    if (!tVR_XMLUtils::HasNode(receipt, name) || tVR_XMLUtils::GetNodeValueAsString(receipt, name).empty())
      throw VrError(std::string("The fiscal processor's reply has no ") + name + " in its Receipt element");
  FiscalInvoice invoice;
  invoice.Number = tVR_XMLUtils::GetNodeValueAsString(receipt, "InvoiceNumber");
  invoice.DateTime = DecodeDateTimeText(tVR_XMLUtils::GetNodeValueAsString(receipt, "InvoiceDateTime"));
  return invoice;
}

// Logs why a voucher gets no fiscal lines, and gives the empty fiscal receipt.
std::string WithoutFiscalLines(const vrWriteLogEvent& aLog, const std::string& aWhy) {
  // Logged as an error although the sale goes on; the empty text makes the voucher print without
  // fiscal lines.
  aLog(tVR_MessageType::let_error, "Fiscal Receipt", aWhy + "; the voucher is printed without fiscal lines");
  return "";
}

}  // namespace

FiscalProcessorSettings ReadFiscalProcessorSettings(const kDeviceHandler& aHandler) {
  FiscalProcessorSettings settings;
  settings.LogId = aHandler.LogId();
  settings.Processor = aHandler.GetParameter("FPProcessor");
  settings.ApiKey = aHandler.GetParameter("FPApiKey");
  settings.Test = aHandler.GetParameter("FPTest");
  return settings;
}

bool IsGreekReceipt(const kReceipt& aReceipt) {
  // EL is the code the EU uses for Greece, so both codes count.
  return SameText(aReceipt.CountryCode, "GR") || SameText(aReceipt.CountryCode, "EL");
}

std::string RunFiscalProcessorHandOff(const FiscalProcessorSettings& aSettings, const kReceipt& aReceipt,
                                      const vrWriteLogEvent& aLog) {
  // Without a processor no library is loaded and no request is sent.
  if (aSettings.Processor.empty()) return "";
  // A processor named P loads P.dll.
  const std::string fileName = aSettings.Processor + ".dll";
  const platform::DynamicLibrary& library = ProcessorLibrary(fileName);

  OwnedBstr openRequest(BuildRequest(aSettings, "OPEN", nullptr, nullptr));
  // The request is logged before the call, so it is in the log even when OPEN fails.
  aLog(tVR_MessageType::let_info, "FP OpenProcessor Request", openRequest.Utf8());
  auto open = FindExport<OpenExport>(library, "OPEN", fileName);
  int32_t handle = 0;
  OwnedBstr openError;
  // Only -1 counts as failure. The handle OPEN writes goes into the PROCESSRECEIPT request.
  if (open(openRequest.Get(), &handle, openError.Out()) == -1)
    throw VrError("Error in opening fiscal processor. " + openError.Utf8());

  OwnedBstr processRequest(BuildRequest(aSettings, "PROCESSRECEIPT", &handle, &aReceipt));
  // The leading line break puts the multi-line XML on lines of its own in the log.
  aLog(tVR_MessageType::let_info, "FP ProcessReceipt Request", "\r\n" + processRequest.Utf8());
  auto processReceipt = FindExport<ProcessReceiptExport>(library, "PROCESSRECEIPT", fileName);
  OwnedBstr reply, processError;
  if (processReceipt(processRequest.Get(), reply.Out(), processError.Out()) == -1)
    throw VrError("Error in processing receipt by fiscal processor. " + processError.Utf8());
  std::string replyText = reply.Utf8();
  aLog(tVR_MessageType::let_info, "FP ProcessReceipt Response", "\r\n" + replyText);

  // A reply without an invoice number or time is raised after it has been logged.
  FiscalInvoice invoice = ReadProcessReceiptReply(replyText);
  std::string whyNot;
  // A lookup that finds nothing gives the empty text, but a failing query is raised to the caller
  // here; FiscalReceiptOfOriginalSale catches such failures instead.
  std::optional<std::string> fiscalReceipt = LookUpFiscalReceipt(invoice.Number, invoice.DateTime, &whyNot);
  if (!fiscalReceipt) {
    return WithoutFiscalLines(aLog, "No fiscal receipt for invoice " + invoice.Number + ": " + whyNot);
  }
  return std::move(*fiscalReceipt);
}

std::string kTaxFree_GLOBALBLUE::HandOffToFiscalProcessor(const kReceipt& aReceipt) {
  // Uses the settings kept from the request that opened the device, and the device handler's log.
  return RunFiscalProcessorHandOff(fFiscalProcessor, aReceipt, IOHandler().LogEvent());
}

std::string FiscalReceiptOfOriginalSale(const kReceipt& aReceipt, const vrWriteLogEvent& aLog) {
  // A receipt that is not Greek gives the empty text without logging anything.
  if (!IsGreekReceipt(aReceipt)) return "";
  // PRINT's output gives the host the invoice number but not its time: the time narrows the
  // lookup only when the host has it.
  const bool original = !aReceipt.OriginalReceipt.InvoiceNumber.empty();
  const std::string& number = original ? aReceipt.OriginalReceipt.InvoiceNumber : aReceipt.InvoiceNumber;
  const TDateTime time = original ? aReceipt.OriginalReceipt.InvoiceDateTime : aReceipt.InvoiceDateTime;
  const auto without = [&](const std::string& aWhy) { return WithoutFiscalLines(aLog, aWhy); };
  if (number.empty()) return without("The receipt names no invoice number");
  // Every failure here is logged and turned into the empty text, so a REPRINT or VOID goes on
  // without fiscal lines.
  try {
    std::string whyNot;
    std::optional<std::string> fiscalReceipt = LookUpFiscalReceipt(number, time, &whyNot);
    if (!fiscalReceipt) return without("No fiscal receipt for invoice " + number + ": " + whyNot);
    return std::move(*fiscalReceipt);
  } catch (const std::exception& e) {
    return without("The fiscal receipt of invoice " + number + " could not be looked up: " + e.what());
  }
}

std::string FiscalReceiptValue(const std::string& aFiscalReceipt, std::string_view aName) {
  // Empty text or an empty name gives the empty value without parsing.
  if (aFiscalReceipt.empty() || aName.empty()) return "";
  pugi::xml_document document;
  // The first parse separates a text with no element, such as "  ", which gives empty, from
  // malformed XML such as "<a>". Malformed XML is parsed again only to raise the parser's message.
  pugi::xml_parse_result parsed = document.load_buffer(aFiscalReceipt.data(), aFiscalReceipt.size(),
                                                       pugi::parse_default, pugi::encoding_utf8);
  if (parsed.status == pugi::status_no_document_element) return "";
  if (!parsed) ParseXmlDocument(aFiscalReceipt, document);  // raises the parser's message
  // A missing Receipt element or child gives the empty value.
  pugi::xml_node receipt = tVR_XMLUtils::FindChild(document.document_element(), "Receipt");
  return tVR_XMLUtils::GetNodeValueAsString(receipt, aName);
}

}  // namespace vrtf
