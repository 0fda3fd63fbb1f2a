// Arbitrary bytes as a rendered voucher: its copies and lines, the layout markers of each line
// (<CENTER>, <BOLD>, <INVERSE>, <BC>, <QR>, <IMG>), the print document they make and the printer
// manager request that carries it. The request must be one the reference printer manager
// accepts, and its print document must read back with every line in kind and in text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <typeinfo>

#include "FuzzFolders.h"
#include "ManagerRequest.h"
#include "base/VrError.h"
#include "globalblue/PrinterManager.h"
#include "globalblue/VoucherPrinting.h"
#include "receipt/NFReceipt.h"
#include "receipt/Receipt.h"

namespace {

[[noreturn]] void Fail(const char* aWhat, const std::string& aDetail) {
  std::fprintf(stderr, "%s\n%s\n", aWhat, aDetail.c_str());
  std::abort();
}

// What the request carries of a line's text: C0 controls other than tab and line ends print blank.
std::string AsSent(std::string aText) {
  for (char& c : aText)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
  return aText;
}

bool IsBlank(std::string_view aText) { return aText.find_first_not_of(" \t\r\n") == std::string_view::npos; }

void CheckCopy(const vrtf::PrinterSettings& aPrinter, vrtf::kReceipt& aReceipt, const std::string& aCopy) {
  vrtf::kNFReceipt document;
  document.SetSupportSpecialChars(true);
  for (std::string& line : vrtf::SplitVoucherLines(aCopy)) vrtf::AddVoucherLine(aReceipt, document, std::move(line));
  const std::string request = vrtf::BuildPrinterManagerRequestText(aPrinter, &document, "PRINTNFR", 1);

  vrtf::printer::ManagerRequest read;
  try {
    vrtf::printer::ParseManagerRequest(request, read);
  } catch (const vrtf::VrError& e) {
    Fail(e.what(), request);
  }
  vrtf::kNFReceipt printed;
  printed.SetSupportSpecialChars(true);
  printed.Deserialize(read.Document);
  if (printed.Lines.size() != document.Lines.size()) Fail("lines lost on the way to the printer manager", request);
  for (size_t i = 0; i < document.Lines.size(); ++i) {
    const auto& sent = *document.Lines[i];
    const auto& got = *printed.Lines[i];
    if (typeid(sent) != typeid(got)) Fail("a line changed its kind", request);
    if (dynamic_cast<const vrtf::kReceiptMessageImageLine*>(&sent)) continue;  // the logo's path
    const std::string expected = AsSent(sent.Value());
    // A value of blanks only is an empty element to the XML reader.
    if (got.Value() != expected && !(IsBlank(expected) && IsBlank(got.Value())))
      Fail("a line's text changed on the way to the printer manager", request);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The <IMG> marker writes the logo file to the temporary folder.
  vrtf::fuzz::UseRunTemporaryFolder("markup");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view voucher(reinterpret_cast<const char*>(data), size);
  vrtf::PrinterSettings printer;
  printer.LogId = "fuzz";
  printer.Connection.assign(std::size(vrtf::kPrinterConnectionElements), "");
  printer.Connection[0] = "file";
  printer.Protocol = "escpos";
  vrtf::kReceipt receipt;
  for (const std::string& copy : vrtf::SplitVoucherCopies(voucher)) CheckCopy(printer, receipt, copy);
  return 0;
}
