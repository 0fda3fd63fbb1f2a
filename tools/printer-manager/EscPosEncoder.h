#pragma once
// ESC/POS bytes for a laid-out document: the commands of the common thermal receipt printers
// (80 mm, font A 12 x 24), ending with a feed to the cutter and a partial cut.
#include <string>

#include "PaperLayout.h"

namespace vrtf::printer {

// Windows code page numbers the encoder can select on the printer (ESC t).
bool IsPrinterCodePage(int aCodePage);

struct EscPosOptions {
  int CodePage = 1253;
};

// Text goes out in the code page (characters it lacks become '?'); QR data as UTF-8 bytes.
std::string EncodeEscPos(const PaperDocument& aPaper, const EscPosOptions& aOptions);

}  // namespace vrtf::printer
