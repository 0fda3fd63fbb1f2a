#include "globalblue/PrinterManager.h"

#include <exception>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "framework/DeviceHandler.h"
#include "globalblue/GlobalBlueState.h"
#include "io/IOHandler.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using pugi::xml_node;
using namespace krptUtil;

// The plug-in allocates *reply and *error with the public header's layout; we free them.
using ProcessFunction = int16_t (*)(BSTR aRequest, BSTR* aReply, BSTR* aError);

void WriteLines(xml_node aLinesNode, const kReceiptMessageLines& aLines) {
  for (const auto& line : aLines) {
    if (auto* image = dynamic_cast<const kReceiptMessageImageLine*>(line.get())) {
      xml_node node = aLinesNode.append_child("Image");
      AddNode(node, "Alignment", EncodeAlignment(image->Alignment));
      AddNode(node, "Source", EncodeImageSource(image->Source));
      AddNode(node, "Value", image->Value());
    } else if (auto* text = dynamic_cast<const kReceiptMessageTextLine*>(line.get())) {
      xml_node node = aLinesNode.append_child("Text");
      AddNode(node, "Alignment", EncodeAlignment(text->Alignment));
      AddNode(node, "Value", text->Value());
      AddNode(node, "Size", std::to_string(text->Size));
      AddNode(node, "Effects", EncodeEffects(text->Effects));
    } else if (auto* barcode = dynamic_cast<const kReceiptMessageBarcodeLine*>(line.get())) {
      xml_node node = aLinesNode.append_child("Barcode");
      AddNode(node, "Alignment", EncodeAlignment(barcode->Alignment));
      AddNode(node, "Value", barcode->Value());
      AddNode(node, "HRI", barcode->HRI ? "True" : "False");
      AddNode(node, "Type", EncodeBarcodeType(barcode->BarcodeType));
    }
  }
}

ProcessFunction PrinterManagerProcess() {
  LoadLibraryOnce(kPrinterManagerLibrary);
  auto& libraries = gLoadedLibraries();
  auto found = libraries.find(kPrinterManagerLibrary);
  if (found == libraries.end()) throw VrError(std::string("Unable to Load Library ") + kPrinterManagerLibrary);
  auto process = reinterpret_cast<ProcessFunction>(found->second.Symbol("Process"));
  if (!process) throw VrError("Unable to Get Method Address for Process");
  return process;
}

// Owns the BSTRs of one Process call.
struct ProcessStrings {
  BSTR Request = nullptr;
  BSTR Reply = nullptr;
  BSTR Error = nullptr;
  ~ProcessStrings() {
    vrtf_bstr_free(Request);
    vrtf_bstr_free(Reply);
    vrtf_bstr_free(Error);
  }
};

int32_t HandleOfReply(std::string_view aReply) {
  pugi::xml_document reply;
  if (!reply.load_buffer(aReply.data(), aReply.size())) return -1;
  xml_node root = reply.document_element();
  if (!root) return -1;
  xml_node error = FindChild(root, "Error");
  if (!error || ElementText(error) != "False") return -1;
  return GetNodeValueAsInteger(root, "Handle");
}

}  // namespace

PrinterSettings PrinterSettings::FromRequest(const kDeviceHandler& aRequest) {
  PrinterSettings settings;
  settings.LogId = aRequest.LogId();
  for (const char* name : kPrinterConnectionElements) settings.Connection.push_back(aRequest.GetParameter(std::string("FP") + name));
  settings.Protocol = aRequest.GetParameter("FPProtocol");
  for (const auto& parameter : aRequest.Parameters())
    if (SameText(parameter.first, "Layout")) settings.Layout = parameter.second;
  return settings;
}

std::string BuildPrinterManagerRequestText(const PrinterSettings& aSettings, const kNFReceipt* aDocument,
                                           const char* aMethod, int32_t aHandle) {
  pugi::xml_document document;
  xml_node root = AddDocumentElement(document, "ReceiptPrinterManager");
  root.append_attribute("Version") = "1.0";
  AddNode(root, "Driver", kPrinterManagerDriver);
  AddNode(root, "LogId", aSettings.LogId);
  xml_node connection = root.append_child("Connection");
  for (size_t i = 0; i < std::size(kPrinterConnectionElements); ++i)
    AddNode(connection, kPrinterConnectionElements[i], i < aSettings.Connection.size() ? aSettings.Connection[i] : "");
  xml_node parameters = root.append_child("Parameters");
  AddNode(parameters, "Protocol", aSettings.Protocol);
  if (aSettings.Layout) AddNode(parameters, "Layout", *aSettings.Layout);
  if (aHandle != -1) AddNode(root, "Handle", std::to_string(aHandle));
  AddNode(root, "Method", aMethod);
  if (aDocument) {
    xml_node receipt = root.append_child("NFReceipt");
    if (aSettings.Layout) AddNode(receipt, "Layout", *aSettings.Layout);
    WriteLines(receipt.append_child("Lines"), aDocument->Lines);
  }
  return XmlToString(document);
}

int32_t CallPrinterManager(kIOHandler& aLog, const std::string& aRequest) {
  aLog.WriteLog(tVR_MessageType::let_info, "PrintOnGeneric", aRequest);
  ProcessFunction process = PrinterManagerProcess();
  try {
    ProcessStrings strings;
    const std::u16string request = Utf8ToUtf16(aRequest);
    strings.Request = vrtf_bstr_alloc_len(request.data(), static_cast<uint32_t>(request.size()));
    process(strings.Request, &strings.Reply, &strings.Error);
    std::string reply;
    if (!TryUtf16ToUtf8(std::u16string_view(strings.Reply, vrtf_bstr_len(strings.Reply)), reply)) return -1;
    return HandleOfReply(reply);
  } catch (const std::exception&) {
    return -1;
  }
}

int32_t BuildPrinterManagerRequest(const PrinterSettings& aSettings, kIOHandler& aLog, const kNFReceipt* aDocument,
                                   const char* aMethod, int32_t aHandle) {
  return CallPrinterManager(aLog, BuildPrinterManagerRequestText(aSettings, aDocument, aMethod, aHandle));
}

}  // namespace vrtf
