/*
 * Turns a text voucher into printer manager print jobs. The voucher is cut into copies at tear-off
 * and shop-copy tags, and each copy into lines. Each line becomes a text, barcode or logo line of
 * a non-fiscal document, and for a Greek sale the fiscal data lines of its fiscal receipt are
 * appended to each copy. PrintVoucher opens one printer manager session, sends each long enough
 * copy as a PRINTNFR request with the session's handle, and always closes the session, even when
 * building a copy raises.
 */
#include "globalblue/VoucherPrinting.h"

#include <array>

#include "base/Text.h"
#include "base/VrError.h"
#include "globalblue/VoucherContent.h"
#include "globalblue/VoucherLogo.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using pugi::xml_node;
using namespace krptUtil;

// The tags themselves are dropped; any of them, opening or closing, ends a copy.
constexpr std::array<std::string_view, 5> kCopySeparators = {"<TearOff>", "</TearOff>", "<TearOff/>", "<ShopCopy>",
                                                             "</ShopCopy>"};
// A copy of this many lines or fewer is not printed.
constexpr size_t kShortestPrintedCopy = 6;

bool Contains(std::string_view aText, std::string_view aPart) { return aText.find(aPart) != std::string_view::npos; }

std::string RemoveAll(std::string aText, std::initializer_list<std::string_view> aMarkers) {
  for (std::string_view marker : aMarkers) aText = ReplaceAll(std::move(aText), marker, "");
  return aText;
}

}  // namespace

// Each pass takes the earliest separator after start. For example, "A<TearOff>B<ShopCopy>" gives
// "A" and "B"; the empty piece after the last tag and any piece between adjacent tags are left
// out, so an empty voucher gives no copies.
std::vector<std::string> SplitVoucherCopies(std::string_view aVoucher) {
  std::vector<std::string> copies;
  size_t start = 0;
  while (start <= aVoucher.size()) {
    size_t next = std::string_view::npos;
    size_t separatorLength = 0;
    for (std::string_view separator : kCopySeparators) {
      const size_t at = aVoucher.find(separator, start);
      if (at < next) next = at, separatorLength = separator.size();
    }
    const std::string_view piece = aVoucher.substr(start, next == std::string_view::npos ? next : next - start);
    if (!piece.empty()) copies.emplace_back(piece);
    if (next == std::string_view::npos) break;
    start = next + separatorLength;
  }
  return copies;
}

// Breaks at "\r\n", "\r" or "\n", and the text after the last break is always a line: "a\nb\n"
// gives three lines, the last one empty, and an empty copy gives one empty line.
std::vector<std::string> SplitVoucherLines(std::string_view aCopy) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < aCopy.size(); ++i) {
    if (aCopy[i] != '\r' && aCopy[i] != '\n') continue;
    lines.emplace_back(aCopy.substr(start, i - start));
    if (aCopy[i] == '\r' && i + 1 < aCopy.size() && aCopy[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.emplace_back(aCopy.substr(start));
  return lines;
}

std::string WriteVoucherLogo() {
  const std::string path = platform::JoinPath(VoucherFileFolder(), kVoucherLogoFileName);
  const std::string_view logo(reinterpret_cast<const char*>(kVoucherLogoBmp), kVoucherLogoBmpSize);
  // Rewriting a file in place makes the file system flush it to disk on close (several
  // milliseconds per line); a file that already holds the logo is left as it is.
  platform::Env& env = platform::Env::Current();
  std::string existing;
  // The size is compared first, so a file of another size is rewritten without being read.
  if (env.FileSize(path) == static_cast<int64_t>(logo.size()) && env.ReadWholeFile(path, existing) && existing == logo)
    return path;
  if (!env.WriteWholeFile(path, logo)) throw VrError("Unable to write the logo file " + path);
  return path;
}

void AddVoucherLine(kReceipt& aReceipt, kNFReceipt& aDocument, std::string aLine) {
  aLine = ReplaceAll(std::move(aLine), "\n", "");
  // The tags are found anywhere in the line; <IMG> wins over <QR> and <BC>, and <QR> wins over
  // <BC>.
  const bool image = Contains(aLine, "<IMG>");
  const bool center = Contains(aLine, "<CENTER>");
  const bool inverse = Contains(aLine, "<INVERSE>");
  const bool bold = Contains(aLine, "<BOLD>");
  const bool barcode = Contains(aLine, "<BC>");
  const bool qrCode = Contains(aLine, "<QR>");
  const vrReceiptMessageLineAlignment alignment = center ? la_center : la_left;

  if (image) {
    // The line's own text is not printed; the logo file's path is its value, and the logo is
    // always centred.
    auto line = kReceiptMessageImageLine::Create(&aReceipt);
    line->Source = is_FileSystem;
    line->SetValue(WriteVoucherLogo());
    line->Alignment = la_center;
    aDocument.Lines.push_back(std::move(line));
  } else if (qrCode || barcode) {
    auto line = kReceiptMessageBarcodeLine::Create(&aReceipt);
    line->BarcodeType = qrCode ? bt_QRCODE : bt_Interleaved2Of5;
    // Interleaved 2 of 5 codes print their human-readable text and QR codes do not. Only the
    // chosen code's tags are removed, so a <CENTER> tag stays in a barcode's value.
    line->HRI = !qrCode;
    line->Alignment = alignment;
    line->SetValue(qrCode ? RemoveAll(std::move(aLine), {"<QR>", "</QR>"}) : RemoveAll(std::move(aLine), {"<BC>", "</BC>"}));
    aDocument.Lines.push_back(std::move(line));
  } else {
    auto line = kReceiptMessageTextLine::Create(&aReceipt);
    line->Alignment = alignment;
    line->Size = 1;
    // Only these six tags are stripped; any other tag text is printed as it stands.
    line->SetValue(RemoveAll(std::move(aLine),
                             {"<CENTER>", "</CENTER>", "<INVERSE>", "</INVERSE>", "<BOLD>", "</BOLD>"}));
    if (bold) line->Effects.Include(le_bold);
    if (inverse) line->Effects.Include(le_invertcolors);
    aDocument.Lines.push_back(std::move(line));
  }
}

void AddFiscalDataLines(kNFReceipt& aDocument, const std::string& aFiscalReceipt) {
  pugi::xml_document fiscal;
  ParseXmlDocument(aFiscalReceipt, fiscal);
  const xml_node receipt = FindChild(fiscal.document_element(), "Receipt");
  if (!receipt) return;
  // A receipt without trailer messages has no fiscal data to print.
  const xml_node messages = FindChild(receipt, "TrailerMessages");
  for (xml_node child = messages.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // Only element children whose GRFiscalData attribute is exactly "true" are considered, and of
    // those only Text and Barcode elements become lines.
    if (std::string_view(child.attribute("GRFiscalData").value()) != "true") continue;
    const std::string_view name = child.name();
    if (name == "Text") {
      auto line = kReceiptMessageTextLine::CreateNF(&aDocument);
      line->SetValue(GetNodeValueAsString(child, "Value"));
      line->Alignment = la_center;
      line->Size = 1;
      aDocument.Lines.push_back(std::move(line));
    } else if (name == "Barcode") {
      auto line = kReceiptMessageBarcodeLine::CreateNF(&aDocument);
      line->BarcodeType = DecodeBarcodeType(GetNodeValueAsString(child, "Type"));
      line->HRI = GetNodeValueAsBoolean(child, "HRI", false);
      line->Alignment = DecodeAlignment(GetNodeValueAsString(child, "Alignment"));
      line->QRCodeMinVersion = GetNodeValueAsInteger(child, "QRCodeMinVersion");
      line->SetValue(GetNodeValueAsString(child, "Value"));
      aDocument.Lines.push_back(std::move(line));
    }
  }
}

std::string PrintVoucher(const PrinterSettings& aPrinter, kIOHandler& aLog, kReceipt& aReceipt,
                         const std::string& aVoucher, const std::string& aFiscalReceipt) {
  const std::vector<std::string> copies = SplitVoucherCopies(aVoucher);
  std::string failure;
  const auto send = [&](const kNFReceipt* aDocument, const char* aMethod, int32_t aHandle) {
    PrinterManagerAnswer answer = BuildPrinterManagerRequest(aPrinter, aLog, aDocument, aMethod, aHandle);
    // Only the first failure is kept; later requests still run, so a failed copy does not stop the
    // CLOSE.
    if (failure.empty()) failure = std::move(answer.Failure);
    return answer.Handle;
  };
  // The one handle from OPEN is reused by every PRINTNFR request and by CLOSE.
  const int32_t handle = send(nullptr, "OPEN", -1);
  try {
    for (const std::string& copy : copies) {
      std::vector<std::string> lines = SplitVoucherLines(copy);
      // Copies with fewer than kShortestPrintedCopy lines, that is five or fewer, are skipped; a
      // trailing line break counts as an extra line.
      if (lines.size() < kShortestPrintedCopy) continue;
      kNFReceipt document;
      document.SetSupportSpecialChars(true);
      for (std::string& line : lines) AddVoucherLine(aReceipt, document, std::move(line));
      // Each printed copy gets its own set of fiscal lines, placed after its voucher lines.
      if (!aFiscalReceipt.empty()) AddFiscalDataLines(document, aFiscalReceipt);
      send(&document, "PRINTNFR", handle);
    }
  } catch (...) {
    // The printer manager holds the job open until it is closed.
    send(nullptr, "CLOSE", handle);
    // The error is passed on to the caller only after the CLOSE request has been sent.
    throw;
  }
  send(nullptr, "CLOSE", handle);
  return failure;
}

}  // namespace vrtf
