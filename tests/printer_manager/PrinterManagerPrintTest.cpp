// What the reference printer manager prints: the exact ESC/POS bytes a raw-socket printer and a
// printer file receive, and the picture of the paper read back with cairo.
#ifdef VRTF_PRINTER_MANAGER_PATH
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "printer_manager/PaperPictureFile.h"
#include "printer_manager/PrinterManagerPlugin.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {
namespace {

using vrtf::test::ReadFile;
using vrtf::test::TempFolder;

class PrinterManagerPrintTest : public ::testing::Test {
 protected:
  std::string OutputParameter() const { return "<OutputFolder>" + folder_.Path() + "</OutputFolder>"; }
  PrinterTarget FilePrinter() const { return {"File", folder_ / "printer.bin", ""}; }

  // One job on aPrinter printing each document; returns the PRINTNFR replies' pictures.
  std::vector<std::string> PrintJob(const PrinterTarget& aPrinter, const std::vector<std::string>& aDocuments,
                                    const std::string& aParameters = "") {
    std::vector<std::string> pictures;
    ProcessResult open = Call(Envelope("OPEN", -1, aPrinter, "", OutputParameter() + aParameters));
    EXPECT_EQ(open.Result, 0) << open.Error;
    EXPECT_EQ(open.Child("Error"), "False");
    for (const std::string& lines : aDocuments) {
      ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), aPrinter, lines));
      EXPECT_EQ(print.Result, 0) << print.Error;
      EXPECT_EQ(print.Handle(), open.Handle());
      pictures.push_back(print.Child("Picture"));
    }
    ProcessResult close = Call(Envelope("CLOSE", open.Handle(), aPrinter));
    EXPECT_EQ(close.Result, 0) << close.Error;
    return pictures;
  }

  TempFolder folder_;
};

TEST_F(PrinterManagerPrintTest, RawSocketPrinterGetsExactCommandsForTextBarcodeAndQrCode) {
  LoopbackPrinter printer;
  const std::string lines = TextLine("TOTAL", "center", "bold") + TextLine("BIG", "left", "", 2) +
                            TextLine("INV", "left", "invertcolors") +
                            TextLine("Wide", "right", "doublewidth,underline") +
                            BarcodeLine("12345", "interleaved2of5", "center") + BarcodeLine("ABC", "qrcode", "right", false);
  PrintJob({"TCP", "127.0.0.1", printer.Port()}, {lines});

  const std::string expected =
      kInit + Bytes({47}) +                                                   // WPC1253, the default
      Bytes({0x1B, 'a', 1, 0x1B, 'E', 1}) + "TOTAL\n" +                       // centred bold
      Bytes({0x1B, 'a', 0, 0x1D, '!', 0x11, 0x1B, 'E', 0}) + "BIG\n" +        // size 2: double both ways
      Bytes({0x1D, '!', 0, 0x1D, 'B', 1}) + "INV\n" +                         // white on black
      Bytes({0x1B, 'a', 2, 0x1D, '!', 0x10, 0x1B, '-', 1, 0x1D, 'B', 0}) + "Wide\n" +
      // Interleaved 2 of 5 takes digit pairs: 12345 goes out as 012345, 3-dot bars, text below;
      // aligned within the paper less its quiet zone of 10 modules a side (GS L 30, GS W 516).
      Bytes({0x1D, 'L', 30, 0, 0x1D, 'W', 4, 2}) +
      Bytes({0x1B, 'a', 1, 0x1D, 'H', 2, 0x1D, 'f', 0, 0x1D, 'h', 80, 0x1D, 'w', 3, 0x1D, 'k', 70, 6}) + "012345" +
      // QR code: model 2, 8-dot modules, correction level M, store, print; a quiet zone of 4
      // modules (GS L 32, GS W 512).
      Bytes({0x1D, 'L', 32, 0, 0x1D, 'W', 0, 2}) +
      Bytes({0x1B, 'a', 2, 0x1D, '(', 'k', 4, 0, '1', 'A', '2', 0, 0x1D, '(', 'k', 3, 0, '1', 'C', 8, 0x1D, '(', 'k',
             3, 0, '1', 'E', '1', 0x1D, '(', 'k', 6, 0, '1', 'P', '0'}) +
      "ABC" + Bytes({0x1D, '(', 'k', 3, 0, '1', 'Q', '0'}) + Bytes({0x1D, 'L', 0, 0, 0x1D, 'W', 0x40, 2}) + kCut;
  EXPECT_EQ(printer.Received(), expected);
}

TEST_F(PrinterManagerPrintTest, FilePrinterGetsEveryDocumentOfTheJobInItsCodePage) {
  const PrinterTarget file = FilePrinter();
  struct Case {
    const char* CodePage;
    std::string Text, Table, Encoded;
  };
  const Case cases[] = {
      {"", "Καλή μέρα €", Bytes({47}), "\xCA\xE1\xEB\xDE \xEC\xDD\xF1\xE1 \x80"},
      {"<CodePage>1252</CodePage>", "Café € Ω", Bytes({16}), "Caf\xE9 \x80 ?"},
      {"<CodePage>437</CodePage>", "Café", Bytes({0}), "Caf\x82"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(file.Address);
    PrintJob(file, {TextLine(c.Text), TextLine("second document")}, c.CodePage);
    const std::string document1 = kInit + c.Table + c.Encoded + "\n" + kCut;
    const std::string document2 = kInit + c.Table + "second document\n" + kCut;
    EXPECT_EQ(ReadFile(file.Address), document1 + document2) << c.CodePage;
  }
}

TEST_F(PrinterManagerPrintTest, ControlCharactersInTextNeverReachThePrinterAsCommands) {
  const PrinterTarget file = FilePrinter();
  // A tab or a C1 control in a voucher line would switch the printer's mode. (An escape cannot
  // come at all: XML has no way to carry it, and the envelope is refused.)
  PrintJob(file, {TextLine("A&#x9;B&#x85;C")});
  EXPECT_EQ(ReadFile(file.Address), kInit + Bytes({47}) + "A B C\n" + kCut);
}

TEST_F(PrinterManagerPrintTest, LongLinesWrapAtTheColumnsOfTheirSize) {
  const PrinterTarget file = FilePrinter();
  const std::string fifty(50, 'x');
  PrintJob(file, {TextLine(fifty) + TextLine(fifty, "left", "", 2) + TextLine(fifty, "left", "condensed")});
  const std::string bytes = ReadFile(file.Address);
  EXPECT_NE(bytes.find(std::string(48, 'x') + "\nxx\n"), std::string::npos);           // 48 columns
  EXPECT_NE(bytes.find(std::string(24, 'x') + "\n" + std::string(24, 'x') + "\nxx\n"), std::string::npos);  // 24
  EXPECT_NE(bytes.find(Bytes({0x1B, 'M', 1}) + fifty + "\n"), std::string::npos);     // 64 in font B
}

TEST_F(PrinterManagerPrintTest, PictureShowsLogoInvertedTextBarcodeAndQrCode) {
  const std::string logo = folder_ / "logo.bmp";
  // 64 x 32 of ink with a white window at x 16-47, y 8-23.
  WriteBmp1(logo, 64, 32, [](int x, int y) { return !(x >= 16 && x < 48 && y >= 8 && y < 24); });
  const std::string lines = ImageLine(logo) + TextLine("PLAIN") + TextLine("INVERTED", "left", "invertcolors") +
                            BarcodeLine("0123456789", "interleaved2of5", "left") +
                            BarcodeLine("https://example.invalid/x", "qrcode", "center", false);
  const std::vector<std::string> pictures = PrintJob(FilePrinter(), {lines});
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(std::filesystem::path(pictures[0]).parent_path(), folder_.Path());
  Picture picture(pictures[0]);
  ASSERT_TRUE(picture.Ok()) << pictures[0];
  EXPECT_EQ(picture.Width(), 576);

  const auto bands = picture.Bands();
  std::string layout;
  for (const auto& band : bands)
    layout += std::to_string(band.Top) + "-" + std::to_string(band.Bottom) + " x " + std::to_string(band.Left) + "-" +
              std::to_string(band.Right) + "; ";
  ASSERT_GE(bands.size(), 6u) << layout;
  // The logo, centred, at its own size, window and all.
  const auto& image = bands[0];
  EXPECT_EQ(image.Height(), 32);
  EXPECT_EQ(image.Left, (576 - 64) / 2);
  EXPECT_EQ(image.Width(), 64);
  EXPECT_TRUE(picture.Dark(image.Left + 2, image.Top + 2));
  EXPECT_FALSE(picture.Dark(image.Left + 30, image.Top + 15));

  // Ordinary text is mostly paper.
  const auto& plain = bands[1];
  EXPECT_LT(picture.Ink((plain.Top + plain.Bottom) / 2, 0, 60), 30);
  // White on black over the eight characters (12 dots each), paper white beside it.
  const auto& inverted = bands[2];
  EXPECT_EQ(inverted.Left, 0);
  EXPECT_EQ(inverted.Right, 8 * 12 - 1);
  const int middle = (inverted.Top + inverted.Bottom) / 2;
  EXPECT_EQ(picture.Ink(inverted.Top, 0, 96), 96);
  EXPECT_GT(picture.Ink(middle, 0, 96), 40);  // white letters on black
  EXPECT_LT(picture.Ink(middle, 0, 96), 90);
  EXPECT_EQ(picture.Ink(middle, 96), 0);

  // The barcode: 80 dots of vertical bars, then its human-readable digits.
  const auto& bars = bands[3];
  EXPECT_EQ(bars.Height(), 80);
  const int barRow = bars.Top + 10;
  EXPECT_GT(picture.Runs(barRow, 0, 576).size(), 20u);
  for (int x = 0; x < 576; ++x) ASSERT_EQ(picture.Dark(x, barRow), picture.Dark(x, bars.Bottom - 10)) << x;
  const auto& digits = bands[4];
  EXPECT_LT(digits.Height(), 24);
  EXPECT_GT(digits.Width(), 10 * 8);

  // The QR code: a centred square whose corner carries the 1:1:3:1:1 finder pattern.
  const auto& qr = bands[5];
  EXPECT_EQ(qr.Width(), qr.Height());
  EXPECT_NEAR(qr.Left + qr.Right, 575, 1);
  const auto top = picture.Runs(qr.Top, qr.Left, qr.Right + 1);
  ASSERT_FALSE(top.empty());
  const int module = top[0].second / 7;
  ASSERT_GE(module, 2);
  EXPECT_EQ(qr.Width() % module, 0);
  const auto finder = picture.Runs(qr.Top + module * 7 / 2, qr.Left, qr.Left + 7 * module);
  const std::vector<std::pair<bool, int>> pattern = {
      {true, module}, {false, module}, {true, 3 * module}, {false, module}, {true, module}};
  EXPECT_EQ(finder, pattern);
}

TEST_F(PrinterManagerPrintTest, TextSizeBoldAndUnderlineChangeTheInk) {
  const std::vector<std::string> pictures =
      PrintJob(FilePrinter(), {TextLine("HELLO"), TextLine("HELLO", "left", "bold"), TextLine("HELLO", "left", "", 2),
                               TextLine("HELLO", "left", "underline")});
  ASSERT_EQ(pictures.size(), 4u);
  auto measure = [](const std::string& aPath, int& aInk, Picture::Band& aBand) {
    Picture picture(aPath);
    ASSERT_TRUE(picture.Ok());
    // An underline may stand apart from the letters.
    const auto bands = picture.Bands();
    ASSERT_FALSE(bands.empty());
    aBand = bands[0];
    aBand.Bottom = bands.back().Bottom;
    for (const auto& band : bands) aBand.Right = std::max(aBand.Right, band.Right);
    aInk = 0;
    for (int y = aBand.Top; y <= aBand.Bottom; ++y) aInk += picture.Ink(y);
  };
  int plainInk = 0, boldInk = 0, bigInk = 0, underlinedInk = 0;
  Picture::Band plain{}, bold{}, big{}, underlined{};
  measure(pictures[0], plainInk, plain);
  measure(pictures[1], boldInk, bold);
  measure(pictures[2], bigInk, big);
  measure(pictures[3], underlinedInk, underlined);
  EXPECT_LE(plain.Right, 5 * 12);
  EXPECT_GT(boldInk, plainInk * 6 / 5);
  EXPECT_GT(big.Height(), plain.Height() * 9 / 5);
  EXPECT_GT(big.Right, 5 * 12 * 3 / 2);
  EXPECT_NEAR(bigInk, plainInk * 4, plainInk);
  EXPECT_GT(underlined.Bottom, plain.Bottom);
  EXPECT_GT(underlinedInk, plainInk + 50);
}

TEST_F(PrinterManagerPrintTest, PictureNameIsSafeAndTheFolderComesFromParameterOrEnvironment) {
  const PrinterTarget file = FilePrinter();
  // Without the parameter the environment variable decides.
  TempFolder environmentFolder;
  setenv("VRTF_PRINTER_OUTPUT_DIR", environmentFolder.Path().c_str(), 1);
  ProcessResult open = Call(Envelope("OPEN", -1, file, "", "", "../../etc/a b&lt;c"));
  unsetenv("VRTF_PRINTER_OUTPUT_DIR");
  ASSERT_EQ(open.Result, 0) << open.Error;
  ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), file, TextLine("x")));
  ASSERT_EQ(print.Result, 0) << print.Error;
  Call(Envelope("CLOSE", open.Handle(), file));

  const std::filesystem::path picture = print.Child("Picture");
  EXPECT_EQ(picture.parent_path(), environmentFolder.Path());
  EXPECT_TRUE(std::filesystem::exists(picture));
  const std::string name = picture.filename().string();
  EXPECT_EQ(name.rfind("receipt_.._.._etc_a_b_c_", 0), 0u) << name;
  EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-."), std::string::npos);
  EXPECT_EQ(std::to_string(std::filesystem::file_size(file.Address)), print.Child("PrinterBytes"));

  // The parameter wins over the variable.
  setenv("VRTF_PRINTER_OUTPUT_DIR", environmentFolder.Path().c_str(), 1);
  const std::vector<std::string> pictures = PrintJob(file, {TextLine("y")});
  unsetenv("VRTF_PRINTER_OUTPUT_DIR");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(std::filesystem::path(pictures[0]).parent_path(), folder_.Path());
}

// The example envelope stays printable: the render tool runs its job with the image path taken
// from the envelope's folder.
TEST_F(PrinterManagerPrintTest, RenderToolPrintsTheExampleEnvelope) {
  const std::string examples = std::string(VRTF_SOURCE_DIR) + "/tools/printer-manager/examples";
  std::filesystem::copy_file(examples + "/logo.bmp", folder_ / "logo.bmp");
  std::string envelope = ReadFile(examples + "/voucher.xml");
  const std::string address = "/tmp/vrtf-example-voucher.escpos";
  ASSERT_NE(envelope.find(address), std::string::npos);
  envelope.replace(envelope.find(address), address.size(), folder_ / "printer.bin");
  std::ofstream(folder_ / "voucher.xml") << envelope;

  const std::string command = "VRTF_PRINTER_OUTPUT_DIR='" + folder_.Path() + "' '" + VRTF_PRINTER_RENDER_PATH + "' '" +
                              (folder_ / "voucher.xml") + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe.release()), 0) << output;
  const size_t start = output.find("<Picture>"), end = output.find("</Picture>");
  ASSERT_NE(start, std::string::npos) << output;
  Picture picture(output.substr(start + 9, end - start - 9));
  ASSERT_TRUE(picture.Ok());
  EXPECT_EQ(picture.Width(), 576);
  EXPECT_GT(picture.Ink(12 + 48, 0, 576), 0);  // the logo's first rows
  const std::string bytes = ReadFile(folder_ / "printer.bin");
  EXPECT_EQ(bytes.substr(0, 5), kInit + Bytes({47}));
  EXPECT_EQ(bytes.substr(bytes.size() - 4), kCut);
  EXPECT_NE(bytes.find(Bytes({0x1D, 'v', '0'})), std::string::npos);  // the logo went out as a raster image
}

}  // namespace
}  // namespace vrtf::test
#endif
