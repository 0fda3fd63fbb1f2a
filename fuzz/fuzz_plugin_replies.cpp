// Arbitrary replies from the plug-ins the driver loads, and the fiscal receipt a hand-off finds.
// The first byte picks the surface; the rest is the text:
//   0: the receipt printer manager's reply to Process (the handle it carries);
//   1: the fiscal processor's reply to PROCESSRECEIPT (its invoice number and date-time);
//   2: the fiscal receipt XML (the values the issue reads, and the fiscal lines printed with the
//      voucher, which must make a request the reference printer manager accepts).
// Bit 7 of the first byte sends the plug-in's reply as raw UTF-16 units (unpaired surrogates
// included) instead of the text's UTF-8. The plug-ins are a stand-in (peer/ReplyPeer.cpp) that
// returns what it was given. Bad replies may only fail with VrError or -1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ManagerRequest.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "globalblue/FiscalHandOff.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/PrinterManager.h"
#include "globalblue/VoucherPrinting.h"
#include "io/IOHandler.h"
#include "platform/DynamicLibrary.h"
#include "receipt/NFReceipt.h"
#include "receipt/Receipt.h"

namespace {

using SetReplyFunction = void (*)(const char16_t*, uint32_t);
SetReplyFunction gSetReply = nullptr;

// A channel without a device or a log: the printer manager call only logs through it.
class NoDevice final : public vrtf::kIOHandler {
 public:
  NoDevice() : kIOHandler(nullptr, "", "") {}
  std::string ClassName() const override { return "NoDevice"; }
  bool GetConnected() override { return false; }
  bool Disconnect() override { return true; }
  void ClearBuffers() override {}
  bool Write(const std::string&) override { return false; }
  std::string ReadUpTo(const std::string&) override { return ""; }
  std::string ReadChars(int32_t) override { return ""; }
  std::string ReadAll() override { return ""; }
  std::string DecodeError(int32_t) override { return ""; }
  bool InputBufferContainsData() override { return false; }
  void SetParameter(const std::string&, const std::string&) override {}
};

void SetReply(std::string_view aBytes, bool aRawUnits) {
  std::u16string units;
  if (aRawUnits) {
    units.resize(aBytes.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<uint8_t>(aBytes[2 * i]) | static_cast<uint8_t>(aBytes[2 * i + 1]) << 8);
  } else {
    units = vrtf::Utf8ToUtf16(aBytes);
  }
  gSetReply(units.data(), static_cast<uint32_t>(units.size()));
}

void PrinterManagerReply() {
  NoDevice channel;
  try {
    const vrtf::PrinterManagerAnswer answer = vrtf::CallPrinterManager(channel, "OPEN", "<ReceiptPrinterManager/>");
    if (answer.Handle < -1) std::abort();  // a negative handle other than the failure mark
  } catch (const vrtf::VrError&) {
    // A Handle that is no integer is raised with the reader's message; the print job reports it.
  }
}

void FiscalProcessorReply() {
  vrtf::FiscalProcessorSettings settings;
  settings.Processor = "VrReceiptPrinterManager";
  vrtf::kReceipt receipt;
  try {
    vrtf::RunFiscalProcessorHandOff(settings, receipt, [](vrtf::tVR_MessageType, const std::string&, const std::string&) {});
  } catch (const vrtf::VrError&) {
  }
}

void FiscalReceiptXml(std::string_view aText) {
  const std::string fiscalReceipt(aText);
  try {
    for (const char* name : {"Number", "InvoiceNumber", "InvoiceDateTime", ""})
      (void)vrtf::FiscalReceiptValue(fiscalReceipt, name);
  } catch (const vrtf::VrError&) {
  }
  vrtf::kNFReceipt document;
  document.SetSupportSpecialChars(true);
  try {
    vrtf::AddFiscalDataLines(document, fiscalReceipt);
  } catch (const vrtf::VrError&) {
    return;
  }
  vrtf::PrinterSettings printer;
  printer.Connection.assign(std::size(vrtf::kPrinterConnectionElements), "");
  const std::string request = vrtf::BuildPrinterManagerRequestText(printer, &document, "PRINTNFR", 1);
  vrtf::printer::ManagerRequest read;
  try {
    vrtf::printer::ParseManagerRequest(request, read);
  } catch (const vrtf::VrError& e) {
    std::fprintf(stderr, "%s\n%s\n", e.what(), request.c_str());
    std::abort();
  }
  vrtf::kNFReceipt printed;
  printed.Deserialize(read.Document);
  if (printed.Lines.size() != document.Lines.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The same library the driver loads by this name, found beside this program.
  static vrtf::platform::DynamicLibrary peer;
  std::string error;
  if (!peer.Load(vrtf::kPrinterManagerLibrary, &error)) {
    std::fprintf(stderr, "The reply peer does not load: %s\n", error.c_str());
    std::abort();
  }
  gSetReply = reinterpret_cast<SetReplyFunction>(peer.Symbol("SetReply"));
  if (!gSetReply) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool rawUnits = (data[0] & 0x80) != 0;
  switch (data[0] & 0x7F) {
    case 0:
      SetReply(text, rawUnits);
      PrinterManagerReply();
      break;
    case 1:
      SetReply(text, rawUnits);
      FiscalProcessorReply();
      break;
    case 2:
      FiscalReceiptXml(text);
      break;
    default:
      break;
  }
  return 0;
}
