// The reference printer manager on a 60-line voucher copy (logo, 56 text lines with bold,
// inverted and double-size ones, a QR code and an Interleaved 2 of 5 barcode): the layout, the
// PNG picture, the ESC/POS bytes, and one whole PRINTNFR request (envelope read, picture file
// written, bytes appended to a printer file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "EscPosEncoder.h"
#include "PaperLayout.h"
#include "PaperPicture.h"
#include "PrinterManager.h"
#include "base/XmlUtils.h"
#include "receipt/NFReceipt.h"
#include "support/TempFolder.h"

namespace vrtf::printer {
namespace {

// Builds one Text element. Effects is passed through as given, so several effects go in as one
// comma-separated string, as "bold,invertcolors" does below.
std::string Text(const std::string& aValue, const char* aAlign = "left", const char* aEffects = "", int aSize = 1) {
  return std::string("<Text><Alignment>") + aAlign + "</Alignment><Value>" + aValue + "</Value><Size>" +
         std::to_string(aSize) + "</Size><Effects>" + aEffects + "</Effects></Text>";
}

// Gives one image, 56 Text elements (two headers, 52 items, two footers) and two barcodes, in
// print order.
std::string VoucherLines() {
  std::string lines = std::string("<Image><Alignment>center</Alignment><Source>filesystem</Source><Value>") +
                      VRTF_PRINTER_EXAMPLES + "/logo.bmp</Value></Image>";
  lines += Text("TAX FREE FORM", "center", "bold", 2);
  lines += Text("  DOCUMENT 000 0123 4567 8901  ", "center", "bold,invertcolors");
  for (int i = 0; i < 52; ++i) {
    std::string line = "Item " + std::to_string(i) + " Leather handbag model " + std::to_string(1000 + i);
    // Pads with spaces, or cuts, to 38 characters so the price column lines up. "Item 0 Leather
    // handbag model 1000" is 33 characters and becomes 38; with the four spaces and "149.90" each
    // item line is 48.
    line.resize(38, ' ');
    // Every tenth item is bold: i = 9, 19, 29, 39 and 49, so five of the 52.
    lines += Text(line + "    149.90", "left", i % 10 == 9 ? "bold" : "");
  }
  // A line outside ASCII, read with SetSupportSpecialChars(true) set in Voucher.
  lines += Text("Επιστροφή ΦΠΑ", "center");
  lines += Text("Sign on departure", "center", "underline");
  lines += "<Barcode><Alignment>center</Alignment><Value>https://example.invalid/form/00001234567890123</Value>"
           "<HRI>False</HRI><Type>qrcode</Type></Barcode>";
  lines += "<Barcode><Alignment>center</Alignment><Value>0012345678901234</Value><HRI>True</HRI>"
           "<Type>interleaved2of5</Type></Barcode>";
  return lines;
}

// Handle and NFReceipt are left out when empty. OPEN then carries neither, CLOSE only the handle,
// and PRINTNFR both.
std::string Envelope(const std::string& aMethod, const std::string& aHandle, const std::string& aPrinterFile,
                     const std::string& aFolder, const std::string& aLines) {
  std::string text = "<ReceiptPrinterManager Version=\"1.0\"><Driver>VRRP_GENERIC_10</Driver><LogId>bench</LogId>"
                     "<Connection><Type>File</Type><Address>" + aPrinterFile + "</Address></Connection>"
                     "<Parameters><Protocol>ESCPOS</Protocol><OutputFolder>" + aFolder + "</OutputFolder></Parameters>";
  if (!aHandle.empty()) text += "<Handle>" + aHandle + "</Handle>";
  text += "<Method>" + aMethod + "</Method>";
  if (!aLines.empty()) text += "<NFReceipt><Lines>" + aLines + "</Lines></NFReceipt>";
  return text + "</ReceiptPrinterManager>";
}

// Parses and lays out the voucher once, so each benchmark that takes it times only its own step.
// Paper is the layout that DrawPng and EncodeEscPos start from.
struct Voucher {
  kNFReceipt Document;
  PaperDocument Paper;
  Voucher() {
    pugi::xml_document xml;
    // Handle "1" and the empty printer file and folder only fill the envelope; nothing is opened,
    // as the text is only deserialized.
    ParseXmlDocument(Envelope("PRINTNFR", "1", "", "", VoucherLines()), xml);
    // Set before Deserialize, the call that reads the lines.
    Document.SetSupportSpecialChars(true);
    Document.Deserialize(xml);
    Paper = LayOutDocument(Document);
  }
};

void BM_LayOut(benchmark::State& state) {
  Voucher voucher;
  for (auto _ : state) benchmark::DoNotOptimize(LayOutDocument(voucher.Document));
}
BENCHMARK(BM_LayOut)->Unit(benchmark::kMicrosecond);

void BM_DrawPng(benchmark::State& state) {
  Voucher voucher;
  std::string png;
  // Each iteration overwrites png, so the counters below describe the last picture drawn.
  for (auto _ : state) png = DrawPaperPng(voucher.Paper);
  state.counters["png_bytes"] = static_cast<double>(png.size());
  // The IHDR chunk holds the height, big-endian, at byte 20.
  const auto byte = [&](size_t i) { return static_cast<double>(static_cast<unsigned char>(png[i])); };
  // Reads four bytes big-endian. For example, bytes 0, 0, 4, 176 give ((0·256+0)·256+4)·256+176 =
  // 1200 rows.
  state.counters["png_height"] = ((byte(20) * 256 + byte(21)) * 256 + byte(22)) * 256 + byte(23);
}
BENCHMARK(BM_DrawPng)->Unit(benchmark::kMillisecond);

void BM_EncodeEscPos(benchmark::State& state) {
  Voucher voucher;
  size_t bytes = 0;
  // Default options. Only the byte count of the last encoding is kept.
  for (auto _ : state) bytes = EncodeEscPos(voucher.Paper, EscPosOptions{}).size();
  state.counters["escpos_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeEscPos)->Unit(benchmark::kMicrosecond);

// The whole request as the driver makes it, picture file and printer file included.
void BM_PrintRequest(benchmark::State& state) {
  const vrtf::test::TempFolder scratch("vrtf-bench-printer-manager");
  const std::filesystem::path folder = scratch.Path();
  const std::string printerFile = (folder / "printer.bin").string();
  PrinterManager& manager = PrinterManager::Instance();
  // OPEN goes through the same singleton as the timed calls; the handle is taken from the reply's
  // Handle child.
  ManagerReply open = manager.Process(Envelope("OPEN", "", printerFile, folder.string(), ""));
  pugi::xml_document reply;
  reply.load_string(open.Xml.c_str());
  const std::string handle = reply.document_element().child("Handle").text().as_string();
  // Built once outside the loop, so the timing leaves out building the string. Each iteration
  // appends to printer.bin, so that file grows over the run.
  const std::string request = Envelope("PRINTNFR", handle, printerFile, folder.string(), VoucherLines());
  for (auto _ : state) {
    ManagerReply print = manager.Process(request);
    if (print.Result != 0) state.SkipWithError(print.Error.c_str());
  }
  // Closes the device opened above, after the last timed request.
  manager.Process(Envelope("CLOSE", handle, printerFile, folder.string(), ""));
}
BENCHMARK(BM_PrintRequest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrtf::printer

BENCHMARK_MAIN();
