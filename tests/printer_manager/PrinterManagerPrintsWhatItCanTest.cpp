// The reference printer manager prints what it can: a line it cannot draw goes out as marked
// text with a warning, a long document becomes several pictures, a picture that cannot be
// written never holds the printer back, codes keep their quiet zone, and every request is logged.
#ifdef VRTF_PRINTER_MANAGER_PATH
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printer_manager/PaperPictureFile.h"
#include "printer_manager/PrinterManagerPlugin.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {
namespace {

std::vector<std::string> Children(const ProcessResult& aResult, const char* aName) {
  std::vector<std::string> values;
  for (pugi::xml_node node : aResult.Document.document_element().children(aName)) values.push_back(node.text().as_string());
  return values;
}

std::vector<std::string> SplitLines(const std::string& aText) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < aText.size(); start = end + 2) {
    end = aText.find("\r\n", start);
    if (end == std::string::npos) end = aText.size();
    lines.push_back(aText.substr(start, end - start));
  }
  return lines;
}

std::vector<std::string> FilesIn(const std::string& aFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder)) names.push_back(entry.path().filename().string());
  return names;
}

class PrinterManagerPrintsWhatItCan : public ::testing::Test {
 protected:
  PrinterTarget File() const { return {"File", folder_ / "printer.bin", ""}; }
  std::string Output() const { return "<OutputFolder>" + (folder_ / "pictures") + "</OutputFolder>"; }

  // OPEN, one PRINTNFR of aLines, CLOSE on aPrinter; the PRINTNFR's reply.
  ProcessResult PrintOne(const PrinterTarget& aPrinter, const std::string& aLines, const std::string& aParameters) {
    ProcessResult open = Call(Envelope("OPEN", -1, aPrinter, "", aParameters));
    EXPECT_EQ(open.Result, 0) << open.Error;
    ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), aPrinter, aLines));
    EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), aPrinter)).Result, 0);
    return print;
  }
  ProcessResult PrintOne(const std::string& aLines) { return PrintOne(File(), aLines, Output()); }

  TempFolder folder_;
};

// The marker language sends <CENTER><BC>...</BC></CENTER> as a barcode whose value holds the
// centre markers: it is centred, and none of the six text markers is encoded.
TEST_F(PrinterManagerPrintsWhatItCan, VoucherMarkersInACodeCentreItAndAreNotEncoded) {
  const ProcessResult print =
      PrintOne(BarcodeLine("&lt;CENTER&gt;12345678&lt;/CENTER&gt;", "interleaved2of5") +
               BarcodeLine("&lt;CENTER&gt;&lt;BOLD&gt;A&lt;INVERSE&gt;B&lt;/INVERSE&gt;C&lt;/BOLD&gt;&lt;/CENTER&gt;",
                           "qrcode", "left", false));
  EXPECT_EQ(print.Result, 0) << print.Error;
  EXPECT_EQ(print.Child("Error"), "False");
  EXPECT_TRUE(Children(print, "Warning").empty()) << print.Reply;
  const std::string bytes = ReadFile(folder_ / "printer.bin");
  EXPECT_NE(bytes.find(Bytes({0x1B, 'a', 1, 0x1D, 'H', 2}) + Bytes({0x1D, 'f', 0, 0x1D, 'h', 80, 0x1D, 'w', 3}) +
                       Bytes({0x1D, 'k', 70, 8}) + "12345678"),
            std::string::npos);
  EXPECT_NE(bytes.find(Bytes({0x1D, '(', 'k', 6, 0, '1', 'P', '0'}) + "ABC"), std::string::npos);
  EXPECT_EQ(bytes.find("CENTER"), std::string::npos);
  EXPECT_EQ(bytes.find("BOLD"), std::string::npos);
}

// Each line that cannot be drawn prints as its value in plain text, marked, with one warning;
// the document and the reply stay successful.
TEST_F(PrinterManagerPrintsWhatItCan, LinesThatCannotBeDrawnPrintAsMarkedTextWithAWarning) {
  const std::string ninetyOne(91, '7');
  const std::string missing = folder_ / "none.bmp";
  struct Case {
    std::string Line, Printed, Warning;  // the warning's beginning
  };
  const std::vector<Case> cases = {
      {BarcodeLine("", "qrcode"), "[QR code as text] ", "Line 2: QR code without a value; printed as text"},
      {BarcodeLine("12 34", "interleaved2of5", "center"), "[Barcode as text] 12 34",
       "Line 2: Barcode 12 34 cannot be printed as interleaved2of5: it takes 1 to 254 digits; printed as text"},
      {BarcodeLine(ninetyOne, "interleaved2of5"), "[Barcode as text] " + ninetyOne.substr(0, 30) + "\n",
       "Line 2: Barcode 0" + ninetyOne +
           " cannot be printed as interleaved2of5: Error 309: Input too long (90 character maximum); printed as text"},
      {BarcodeLine(std::string(60, 'A'), "code128"), "[Barcode as text] " + std::string(30, 'A') + "\n",
       "Line 2: Barcode " + std::string(60, 'A') +
           " is 695 modules wide; at most 556 fit on the paper with its quiet zones; printed as text"},
      {BarcodeLine("5901234123450", "ean13"), "[Barcode as text] 5901234123450",
       "Line 2: Barcode 5901234123450 cannot be printed as ean13: Error 275: Invalid check digit '0', expecting '7'; "
       "printed as text"},
      {BarcodeLine("caf\xC3\xA9", "code128"), "[Barcode as text] caf",
       "Line 2: Barcode caf\xC3\xA9 cannot be printed: printable ASCII only, at most 255 characters; printed as text"},
      // Too long for any QR code: the text wraps over rows of 48 characters.
      {BarcodeLine(std::string(3000, 'q'), "qrcode"), "[QR code as text] " + std::string(30, 'q') + "\n",
       "Line 2: QR code of 3000 bytes cannot be encoded: too long; printed as text"},
      {ImageLine(missing), "[Image as text] /", "Line 2: Image " + missing + " cannot be read: "},
      {"<Image><Alignment>center</Alignment><Source>resource</Source><Value>Logo</Value></Image>",
       "[Image as text] Logo", "Line 2: Image Logo: only file system images can be printed, not resources; printed as text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Warning);
    std::filesystem::remove(folder_ / "printer.bin");
    const ProcessResult print = PrintOne(TextLine("before") + c.Line + TextLine("after"));
    EXPECT_EQ(print.Result, 0) << print.Error;
    EXPECT_EQ(print.Child("Error"), "False");
    EXPECT_EQ(print.Child("ErrorMessage"), "");
    const std::vector<std::string> warnings = Children(print, "Warning");
    ASSERT_EQ(warnings.size(), 1u) << print.Reply;
    EXPECT_EQ(warnings[0].substr(0, c.Warning.size()), c.Warning) << warnings[0];
    EXPECT_EQ(warnings[0].substr(warnings[0].size() - 17), "; printed as text");
    EXPECT_EQ(Children(print, "Picture").size(), 1u);
    const std::string bytes = ReadFile(folder_ / "printer.bin");
    const size_t before = bytes.find("before\n"), printed = bytes.find(c.Printed), after = bytes.find("after\n");
    EXPECT_NE(printed, std::string::npos) << bytes;
    EXPECT_LT(before, printed);
    EXPECT_LT(printed, after);
    EXPECT_NE(after, std::string::npos);
  }

  // Two lines replaced in one document: two warnings, each naming its line.
  const ProcessResult two = PrintOne(BarcodeLine("", "qrcode") + TextLine("x") + BarcodeLine("A B", "ean8"));
  EXPECT_EQ(Children(two, "Warning"),
            (std::vector<std::string>{"Line 1: QR code without a value; printed as text",
                                      "Line 3: Barcode A B cannot be printed as ean8: it takes 7 to 8 digits; printed as text"}));
}

// A document longer than one picture (32,767 dots) is drawn as several, cut between lines, that
// together show the whole paper; the printer gets the whole document as one.
TEST_F(PrinterManagerPrintsWhatItCan, LongDocumentIsSplitIntoSeveralPictures) {
  std::string lines;
  for (int i = 0; i < 1200; ++i) lines += TextLine("row " + std::to_string(i));
  const ProcessResult print = PrintOne(lines);
  ASSERT_EQ(print.Result, 0) << print.Error;
  EXPECT_TRUE(Children(print, "Warning").empty());
  const std::vector<std::string> pictures = Children(print, "Picture");
  ASSERT_EQ(pictures.size(), 2u) << print.Reply;
  EXPECT_EQ(pictures[0].substr(pictures[0].size() - 6), "_1.png");
  EXPECT_EQ(pictures[1].substr(pictures[1].size() - 6), "_2.png");
  int height = 0;
  for (const std::string& path : pictures) {
    Picture picture(path);
    ASSERT_TRUE(picture.Ok()) << path;
    EXPECT_EQ(picture.Width(), 576);
    EXPECT_LE(picture.Height(), 32767);
    height += picture.Height();
  }
  EXPECT_EQ(height, 12 + 1200 * 30 + 90);  // paper above, 1200 rows, the feed to the cutter
  const std::string bytes = ReadFile(folder_ / "printer.bin");
  EXPECT_NE(bytes.find("row 0\n"), std::string::npos);
  EXPECT_NE(bytes.find("row 1199\n"), std::string::npos);
}

// The pictures only show what was printed: when they cannot be written, the printer still gets
// its bytes, the reply says why, and no empty or cut-off file is left.
TEST_F(PrinterManagerPrintsWhatItCan, PictureThatCannotBeWrittenNeverStopsThePrinter) {
  // A folder that cannot be made, even by root: its parent is a file.
  std::ofstream(folder_ / "printer.bin").flush();
  const std::string blocked = folder_ / "printer.bin/pictures";
  ProcessResult open = Call(Envelope("OPEN", -1, File(), "", "<OutputFolder>" + blocked + "</OutputFolder>"));
  ASSERT_EQ(open.Result, 0) << open.Error;
  EXPECT_EQ(Children(open, "Warning").at(0).rfind("Picture folder " + blocked + " cannot be created: ", 0), 0u);
  ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), File(), TextLine("printed")));
  EXPECT_EQ(print.Result, 0) << print.Error;
  EXPECT_EQ(print.Child("Picture"), "");
  EXPECT_EQ(Children(print, "Warning").at(0).rfind("Picture folder " + blocked + " cannot be created: ", 0), 0u);
  Call(Envelope("CLOSE", open.Handle(), File()));
  EXPECT_EQ(ReadFile(folder_ / "printer.bin"), kInit + Bytes({47}) + "printed\n" + kCut);

  // A full disk: the process may write files of at most 200 bytes, less than any picture. The
  // printer is a socket, which the limit does not touch.
  LoopbackPrinter printer;
  const PrinterTarget target{"TCP", "127.0.0.1", printer.Port()};
  const std::string pictures = folder_ / "full";
  std::filesystem::create_directory(pictures);
  open = Call(Envelope("OPEN", -1, target, "", "<OutputFolder>" + pictures + "</OutputFolder>"));
  ASSERT_EQ(open.Result, 0) << open.Error;
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 200;
  setrlimit(RLIMIT_FSIZE, &small);
  print = Call(Envelope("PRINTNFR", open.Handle(), target, TextLine("printed anyway")));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  Call(Envelope("CLOSE", open.Handle(), target));
  EXPECT_EQ(print.Result, 0) << print.Error;
  EXPECT_EQ(print.Child("Error"), "False");
  EXPECT_EQ(print.Child("Picture"), "");
  ASSERT_EQ(Children(print, "Warning").size(), 1u) << print.Reply;
  EXPECT_EQ(Children(print, "Warning")[0].rfind("Picture " + pictures + "/receipt_till1_", 0), 0u);
  EXPECT_TRUE(FilesIn(pictures).empty()) << ::testing::PrintToString(FilesIn(pictures));
  EXPECT_EQ(printer.Received(), kInit + Bytes({47}) + "printed anyway\n" + kCut);
}

// Scanners need blank paper beside a code: a left-aligned barcode starts 10 modules in, a QR code
// 4 modules in, and a right-aligned one ends as far from the right edge.
TEST_F(PrinterManagerPrintsWhatItCan, CodesKeepTheirQuietZone) {
  const ProcessResult print = PrintOne(BarcodeLine("0123456789", "interleaved2of5", "left", false) +
                                       BarcodeLine("ABC", "qrcode", "left", false) +
                                       BarcodeLine("HELLO", "code128", "right", false));
  ASSERT_EQ(print.Result, 0) << print.Error;
  Picture picture(print.Child("Picture"));
  ASSERT_TRUE(picture.Ok());
  const auto bands = picture.Bands();
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].Left, 10 * 3);  // 3-dot modules
  EXPECT_EQ(bands[1].Left, 4 * 8);   // 8-dot modules
  const std::string bytes = ReadFile(folder_ / "printer.bin");
  const size_t module = bytes.find(Bytes({0x1D, 'w'}), bytes.find("HELLO") - 12);
  ASSERT_NE(module, std::string::npos);
  const int code128Module = bytes[module + 2];
  EXPECT_EQ(bands[2].Right, 575 - 10 * code128Module);
  // The printer is told the same: GS L, the left margin, and GS W, the width left for the code.
  EXPECT_NE(bytes.find(Bytes({0x1D, 'L', 30, 0, 0x1D, 'W', 4, 2, 0x1D, 'H', 0})), std::string::npos);
  EXPECT_NE(bytes.find(Bytes({0x1D, 'L', 32, 0, 0x1D, 'W', 0, 2})), std::string::npos);
}

// One line a request, with its outcome, in the OPEN request's LogFolder, else in
// $VRTF_PRINTER_LOG_DIR, else nowhere; the printer's password never in clear.
TEST_F(PrinterManagerPrintsWhatItCan, EveryRequestIsLoggedWithThePasswordMasked) {
  const std::string logs = folder_ / "logs", fallback = folder_ / "fallback";
  auto withPassword = [](std::string aEnvelope) {
    return aEnvelope.replace(aEnvelope.find("<Password/>"), 11, "<Password>s3cr&lt;t</Password>");
  };
  ProcessResult open =
      Call(withPassword(Envelope("OPEN", -1, File(), "", Output() + "<LogFolder>" + logs + "</LogFolder>", "till 7")));
  ASSERT_EQ(open.Result, 0) << open.Error;
  Call(withPassword(Envelope("PRINTNFR", open.Handle(), File(), TextLine("x") + BarcodeLine("", "qrcode"), "", "till 7")));
  Call(withPassword(Envelope("CLOSE", open.Handle(), File(), "", "", "till 7")));

  const std::vector<std::string> files = FilesIn(logs);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("VrReceiptPrinterManager_till_7_", 0), 0u) << files[0];
  const std::string log = ReadFile(logs + "/" + files[0]);
  EXPECT_EQ(log.find("s3cr"), std::string::npos) << log;
  const std::vector<std::string> lines = SplitLines(log);
  ASSERT_EQ(lines.size(), 3u) << log;
  EXPECT_NE(lines[0].find(" - OPEN done - Request:<ReceiptPrinterManager Version=\"1.0\"><Driver>VRRP_GENERIC_10"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("<Password>***</Password>"), std::string::npos);
  EXPECT_NE(lines[0].find(" - Reply:<ReceiptPrinterManager Version=\"1.0\"><Method>OPEN</Method><Error>False</Error>"),
            std::string::npos);
  EXPECT_NE(lines[1].find(" - PRINTNFR done with 1 warning(s) - Request:"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("<Warning>Line 2: QR code without a value; printed as text</Warning>"), std::string::npos);
  EXPECT_NE(lines[2].find(" - CLOSE done - "), std::string::npos);

  // A request of no job goes to the environment's folder; without one it is logged nowhere.
  setenv("VRTF_PRINTER_LOG_DIR", fallback.c_str(), 1);
  Call(withPassword(Envelope("PRINTNFR", 999999, File(), TextLine("x"))));
  unsetenv("VRTF_PRINTER_LOG_DIR");
  Call(withPassword(Envelope("PRINTNFR", 999998, File(), TextLine("x"))));
  ASSERT_EQ(FilesIn(fallback).size(), 1u);
  const std::string failed = ReadFile(fallback + "/" + FilesIn(fallback)[0]);
  EXPECT_EQ(SplitLines(failed).size(), 1u) << failed;
  EXPECT_NE(failed.find(" - ERROR - PRINTNFR failed - Request:"), std::string::npos) << failed;
  EXPECT_NE(failed.find("<ErrorMessage>Handle 999999 is not open</ErrorMessage>"), std::string::npos);
  EXPECT_EQ(failed.find("s3cr"), std::string::npos);
  EXPECT_EQ(FilesIn(logs).size(), 1u);
}

}  // namespace
}  // namespace vrtf::test
#endif
