#include "globalblue/FiscalHandOff.h"

#include <cstdint>
#include <pugixml.hpp>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "framework/DeviceHandler.h"
#include "globalblue/FiscalDatabase.h"
#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueState.h"
#include "receipt/Receipt.h"

namespace vrtf {
namespace {

using OpenExport = int16_t (*)(BSTR aRequest, int32_t* aHandle, BSTR* aError);
using ProcessReceiptExport = int16_t (*)(BSTR aRequest, BSTR* aReply, BSTR* aError);

// A BSTR this library hands to the processor or receives from it; the processor allocates its
// replies with the public header's layout, so they are freed the same way.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  explicit OwnedBstr(const std::string& aUtf8) {
    std::u16string text = Utf8ToUtf16(aUtf8);
    fText = vrtf_bstr_alloc_len(text.data(), static_cast<uint32_t>(text.size()));
    if (!fText) throw VrError("Out of memory");
  }
  ~OwnedBstr() { vrtf_bstr_free(fText); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;

  BSTR Get() const { return fText; }
  BSTR* Out() { return &fText; }
  std::string Utf8() const { return Utf16ToUtf8(std::u16string_view(fText, vrtf_bstr_len(fText))); }

 private:
  BSTR fText = nullptr;
};

// The ReceiptPrinterManager document both requests share; aHandle and aReceipt only for
// PROCESSRECEIPT.
std::string BuildRequest(const FiscalProcessorSettings& aSettings, const char* aMethod, const int32_t* aHandle,
                         const kReceipt* aReceipt) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = document.append_child("ReceiptPrinterManager");
  root.append_attribute("Version") = "1.0";
  root.append_child("Driver").text().set(aSettings.Processor.c_str());
  root.append_child("LogId").text().set(aSettings.LogId.c_str());
  root.append_child("Connection");
  pugi::xml_node parameters = root.append_child("Parameters");
  parameters.append_child("Processor").text().set(aSettings.Processor.c_str());
  parameters.append_child("ApiKey").text().set(aSettings.ApiKey.c_str());
  parameters.append_child("Test").text().set(aSettings.Test.c_str());
  if (aHandle) root.append_child("Handle").text().set(std::to_string(*aHandle).c_str());
  root.append_child("Method").text().set(aMethod);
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
  auto found = gLoadedLibraries().find(aFileName);
  if (found == gLoadedLibraries().end()) throw VrError("Unable to Load Library " + aFileName);
  return found->second;
}

template <typename Export>
Export FindExport(const platform::DynamicLibrary& aLibrary, const char* aName, const std::string& aFileName) {
  void* symbol = aLibrary.Symbol(aName);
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
    ParseXmlDocument(aReply, document);
  } catch (const VrError& e) {
    throw VrError("The fiscal processor's reply is not an XML document: " + std::string(e.what()));
  }
  pugi::xml_node receipt = tVR_XMLUtils::FindChild(document.document_element(), "Receipt");
  if (!receipt) throw VrError("The fiscal processor's reply has no Receipt element");
  for (const char* name : {"InvoiceNumber", "InvoiceDateTime"})
    if (!tVR_XMLUtils::HasNode(receipt, name) || tVR_XMLUtils::GetNodeValueAsString(receipt, name).empty())
      throw VrError(std::string("The fiscal processor's reply has no ") + name + " in its Receipt element");
  FiscalInvoice invoice;
  invoice.Number = tVR_XMLUtils::GetNodeValueAsString(receipt, "InvoiceNumber");
  invoice.DateTime = DecodeDateTimeText(tVR_XMLUtils::GetNodeValueAsString(receipt, "InvoiceDateTime"));
  return invoice;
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

bool RunFiscalProcessorHandOff(const FiscalProcessorSettings& aSettings, const kReceipt& aReceipt,
                               const vrWriteLogEvent& aLog) {
  if (aSettings.Processor.empty()) return true;
  const std::string fileName = aSettings.Processor + ".dll";
  const platform::DynamicLibrary& library = ProcessorLibrary(fileName);

  OwnedBstr openRequest(BuildRequest(aSettings, "OPEN", nullptr, nullptr));
  aLog(tVR_MessageType::let_info, "FP OpenProcessor Request", openRequest.Utf8());
  auto open = FindExport<OpenExport>(library, "OPEN", fileName);
  int32_t handle = 0;
  OwnedBstr openError;
  if (open(openRequest.Get(), &handle, openError.Out()) == -1)
    throw VrError("Error in opening fiscal processor. " + openError.Utf8());

  OwnedBstr processRequest(BuildRequest(aSettings, "PROCESSRECEIPT", &handle, &aReceipt));
  aLog(tVR_MessageType::let_info, "FP ProcessReceipt Request", "\r\n" + processRequest.Utf8());
  auto processReceipt = FindExport<ProcessReceiptExport>(library, "PROCESSRECEIPT", fileName);
  OwnedBstr reply, processError;
  if (processReceipt(processRequest.Get(), reply.Out(), processError.Out()) == -1)
    throw VrError("Error in processing receipt by fiscal processor. " + processError.Utf8());
  std::string replyText = reply.Utf8();
  aLog(tVR_MessageType::let_info, "FP ProcessReceipt Response", "\r\n" + replyText);

  FiscalInvoice invoice = ReadProcessReceiptReply(replyText);
  LookUpFiscalReceipt(invoice.Number, invoice.DateTime);
  return true;
}

bool kTaxFree_GLOBALBLUE::HandOffToFiscalProcessor(const kReceipt& aReceipt) {
  return RunFiscalProcessorHandOff(fFiscalProcessor, aReceipt, IOHandler().LogEvent());
}

std::string FiscalReceiptValue(std::string_view aName) {
  if (FiscalReceiptXml.empty() || aName.empty()) return "";
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(FiscalReceiptXml.data(), FiscalReceiptXml.size(),
                                                       pugi::parse_default, pugi::encoding_utf8);
  if (parsed.status == pugi::status_no_document_element) return "";
  if (!parsed) ParseXmlDocument(FiscalReceiptXml, document);  // raises the parser's message
  pugi::xml_node receipt = tVR_XMLUtils::FindChild(document.document_element(), "Receipt");
  return tVR_XMLUtils::GetNodeValueAsString(receipt, aName);
}

}  // namespace vrtf
