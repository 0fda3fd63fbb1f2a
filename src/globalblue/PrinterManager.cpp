/*
 * Builds, sends and reads the requests to the printer manager plug-in library.
 * PrinterSettings::FromRequest collects the log id, connection values, protocol and layout from
 * the device request. BuildPrinterManagerRequestText wraps them in the plug-in envelope and, when
 * a document is given, appends an NFReceipt with its image, text and barcode lines.
 * CallPrinterManager loads the library's Process entry point, calls it with the request, logs both
 * texts, and ReadAnswer turns the XML reply into a handle or a failure message.
 */
#include "globalblue/PrinterManager.h"

#include <exception>

#include "base/Bstr.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "framework/DeviceHandler.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/PluginEnvelope.h"
#include "io/IOHandler.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using pugi::xml_node;
using namespace krptUtil;

// The plug-in allocates *reply and *error with the public header's layout; OwnedBstr frees them.
using ProcessFunction = int16_t (*)(BSTR aRequest, BSTR* aReply, BSTR* aError);

// XML cannot carry C0 control characters other than tab and line ends, and the plug-in refuses an
// envelope with one; a voucher line that holds one (an escape from the service) prints a blank.
std::string XmlCharactersOnly(std::string aText) {
  for (char& c : aText)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
  return aText;
}

void WriteLines(xml_node aLinesNode, const kReceiptMessageLines& aLines) {
  for (const auto& line : aLines) {
    // Each line is matched by its dynamic type; a line of any other type writes nothing.
    if (auto* image = dynamic_cast<const kReceiptMessageImageLine*>(line.get())) {
      xml_node node = aLinesNode.append_child("Image");
      AddNode(node, "Alignment", EncodeAlignment(image->Alignment));
      AddNode(node, "Source", EncodeImageSource(image->Source));
      AddNode(node, "Value", image->Value());
    } else if (auto* text = dynamic_cast<const kReceiptMessageTextLine*>(line.get())) {
      xml_node node = aLinesNode.append_child("Text");
      AddNode(node, "Alignment", EncodeAlignment(text->Alignment));
      AddNode(node, "Value", XmlCharactersOnly(text->Value()));
      AddNode(node, "Size", std::to_string(text->Size));
      AddNode(node, "Effects", EncodeEffects(text->Effects));
    } else if (auto* barcode = dynamic_cast<const kReceiptMessageBarcodeLine*>(line.get())) {
      xml_node node = aLinesNode.append_child("Barcode");
      AddNode(node, "Alignment", EncodeAlignment(barcode->Alignment));
      AddNode(node, "Value", XmlCharactersOnly(barcode->Value()));
      // HRI is written as "True" or "False".
      AddNode(node, "HRI", barcode->HRI ? "True" : "False");
      AddNode(node, "Type", EncodeBarcodeType(barcode->BarcodeType));
    }
  }
}

ProcessFunction PrinterManagerProcess() {
  // When loading failed, the map has no entry and the lookup below throws VrError.
  LoadLibraryOnce(kPrinterManagerLibrary);
  auto& libraries = gLoadedLibraries();
  auto found = libraries.find(kPrinterManagerLibrary);
  if (found == libraries.end()) throw VrError(std::string("Unable to Load Library ") + kPrinterManagerLibrary);
  // The Process symbol is cast to ProcessFunction's signature.
  auto process = reinterpret_cast<ProcessFunction>(found->second.Symbol("Process"));
  if (!process) throw VrError("Unable to Get Method Address for Process");
  return process;
}

// The answer a reply text gives to aMethod when Process's error text is aErrorText.
PrinterManagerAnswer ReadAnswer(const char* aMethod, const std::string& aReply, const std::string& aErrorText) {
  PrinterManagerAnswer answer;
  std::string reason;
  pugi::xml_document reply;
  xml_node root;
  // The reason is chosen in this order: an empty reply, text that is not XML, no Error element,
  // then an Error value other than "False" (the ErrorMessage text, or "Error=<value>" when that is
  // empty).
  if (aReply.empty()) reason = "no reply";
  else if (!reply.load_buffer(aReply.data(), aReply.size()) || !(root = reply.document_element()))
    reason = "the reply is not an XML document";
  else if (xml_node error = FindChild(root, "Error"); !error) reason = "the reply has no Error element";
  else if (const std::string value = error.text().get(); value == "False") {
    // Only an Error text of exactly "False" counts as success. The handle comes from the Handle
    // element, and any error text from Process is ignored in this case.
    answer.Handle = GetNodeValueAsInteger(root, "Handle");
    return answer;
  } else {
    reason = FindChild(root, "ErrorMessage").text().get();
    if (reason.empty()) reason = "Error=" + value;
  }
  // Process's own error text, such as a caught exception's message, replaces the reason taken from
  // the reply.
  if (!aErrorText.empty()) reason = aErrorText;
  answer.Failure = std::string("Printer manager ") + aMethod + " failed: " + reason;
  return answer;
}

}  // namespace

PrinterSettings PrinterSettings::FromRequest(const kDeviceHandler& aRequest) {
  PrinterSettings settings;
  settings.LogId = aRequest.LogId();
  // Each connection value comes from parameter "FP" plus the element name, in
  // kPrinterConnectionElements order; the request builder later reads them back by position.
  for (const char* name : kPrinterConnectionElements) settings.Connection.push_back(aRequest.GetParameter(std::string("FP") + name));
  settings.Protocol = aRequest.GetParameter("FPProtocol");
  for (const auto& parameter : aRequest.Parameters())
    if (SameText(parameter.first, "Layout")) settings.Layout = parameter.second;
  return settings;
}

std::string BuildPrinterManagerRequestText(const PrinterSettings& aSettings, const kNFReceipt* aDocument,
                                           const char* aMethod, int32_t aHandle) {
  // Fills Driver, LogId, an empty Connection, Parameters holding Protocol, no Handle, and Method,
  // in that order.
  PluginEnvelope envelope{kPrinterManagerDriver, aSettings.LogId, {}, {{"Protocol", aSettings.Protocol}}, {}, aMethod};
  for (size_t i = 0; i < std::size(kPrinterConnectionElements); ++i)
    envelope.Connection.emplace_back(kPrinterConnectionElements[i],
                                     i < aSettings.Connection.size() ? aSettings.Connection[i] : "");
  if (aSettings.Layout) envelope.Parameters.emplace_back("Layout", *aSettings.Layout);
  // -1 means no handle, and the Handle element is left out.
  if (aHandle != -1) envelope.Handle = aHandle;
  pugi::xml_document document;
  xml_node root = WritePluginEnvelope(document, envelope);
  if (aDocument) {
    xml_node receipt = root.append_child("NFReceipt");
    // The layout goes both into the envelope's Parameters and into NFReceipt.
    if (aSettings.Layout) AddNode(receipt, "Layout", *aSettings.Layout);
    WriteLines(receipt.append_child("Lines"), aDocument->Lines);
  }
  return XmlToString(document);
}

PrinterManagerAnswer CallPrinterManager(kIOHandler& aLog, const char* aMethod, const std::string& aRequest) {
  aLog.WriteLog(tVR_MessageType::let_info, "PrintOnGeneric", aRequest);
  ProcessFunction process = PrinterManagerProcess();
  std::string reply, errorText;
  try {
    OwnedBstr request(aRequest), replyText, error;
    // OwnedBstr frees the reply and error strings when the block ends.
    process(request.Get(), replyText.Out(), error.Out());
    reply = replyText.Utf8();
    errorText = error.Utf8();
  } catch (const std::exception& e) {
    // An exception from the call or the conversion becomes the error text that ReadAnswer reports.
    errorText = e.what();
  }
  PrinterManagerAnswer answer = ReadAnswer(aMethod, reply, errorText);
  if (answer.Failure.empty())
    aLog.WriteLog(tVR_MessageType::let_info, "PrintOnGeneric Reply", reply);
  else
    aLog.WriteLog(tVR_MessageType::let_error, "PrintOnGeneric Reply",
                  reply.empty() ? answer.Failure : answer.Failure + "\r\n" + reply);
  return answer;
}

PrinterManagerAnswer BuildPrinterManagerRequest(const PrinterSettings& aSettings, kIOHandler& aLog,
                                                const kNFReceipt* aDocument, const char* aMethod, int32_t aHandle) {
  // Builds the request text and sends it in one call.
  return CallPrinterManager(aLog, aMethod, BuildPrinterManagerRequestText(aSettings, aDocument, aMethod, aHandle));
}

}  // namespace vrtf
