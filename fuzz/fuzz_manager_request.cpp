// Arbitrary bytes as the request the reference printer manager reads: the envelope (driver,
// connection, parameters, handle, method) and, for PRINTNFR, its print document laid out on the
// paper and encoded as ESC/POS, as far as that goes without a printer. Image lines are left out:
// they name files of the machine the plug-in runs on. Bad requests may only raise VrError.
#include <cstdint>
#include <string_view>

#include "EscPosEncoder.h"
#include "ManagerRequest.h"
#include "PaperLayout.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "receipt/NFReceipt.h"

namespace {

bool HasImage(const vrtf::kNFReceipt& aDocument) {
  for (const vrtf::kReceiptMessageLines* lines : {&aDocument.HeaderLines, &aDocument.Lines, &aDocument.FooterLines})
    for (const auto& line : *lines)
      if (dynamic_cast<const vrtf::kReceiptMessageImageLine*>(line.get())) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vrtf::printer;
  ManagerRequest request;
  try {
    ParseManagerRequest(std::string_view(reinterpret_cast<const char*>(data), size), request);
    (void)request.Parameter("Layout");
    if (request.Method != ManagerMethod::PrintNonFiscal) return 0;
    vrtf::kNFReceipt document;
    document.SetSupportSpecialChars(true);
    document.Deserialize(request.Document);
    if (HasImage(document)) return 0;
    const PaperDocument paper = LayOutDocument(document);
    EscPosOptions options;
    int32_t codePage = 0;
    if (vrtf::TryStrToInt(request.Parameter("CodePage"), codePage) && IsPrinterCodePage(codePage))
      options.CodePage = codePage;
    (void)EncodeEscPos(paper, options);
  } catch (const vrtf::VrError&) {
  }
  return 0;
}
