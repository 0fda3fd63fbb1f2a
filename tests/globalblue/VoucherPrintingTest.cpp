// Voucher text to print documents: copies, lines, markers, the logo and the fiscal data lines.
#include <gtest/gtest.h>

#include "base/VrError.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/RecordingPrinter.h"
#include "globalblue/VoucherLogo.h"
#include "globalblue/VoucherPrinting.h"
#include "platform/FaultEnv.h"
#include "platform/FileSystem.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using Strings = std::vector<std::string>;

// Each case pairs a voucher with the copies SplitVoucherCopies must return. ShopCopy and TearOff
// markers, open, close or empty, all cut the text, and empty pieces are dropped, so two TearOffs
// in a row give no copy at all. Markers match only in their exact case, so "<tearoff/>A" stays one
// copy with the marker kept as text.
TEST(VoucherText, CopiesAreCutAtEverySeparator) {
  struct Case { const char* voucher; Strings copies; };
  const Case cases[] = {
      {"A\nB", {"A\nB"}},
      {"<ShopCopy>A</ShopCopy><TearOff/>B", {"A", "B"}},
      {"A<TearOff>B</TearOff>C", {"A", "B", "C"}},
      {"<TearOff/><TearOff/>", {}},
      {"", {}},
      {"<tearoff/>A", {"<tearoff/>A"}},  // markers are case-sensitive
  };
  // The voucher text is streamed into the failure message so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(SplitVoucherCopies(c.voucher), c.copies) << c.voucher;
}

// Unlike copy splitting, nothing is dropped here. "\r\n" is one break, a lone "\r" or "\n" is one
// break each, so "A\n\rB" gives an empty middle line. A trailing break leaves an empty last line,
// and empty input gives one empty line.
TEST(VoucherText, LinesEndAtCrLfCrOrLf) {
  struct Case { const char* copy; Strings lines; };
  const Case cases[] = {
      {"A\r\nB\rC\nD", {"A", "B", "C", "D"}},
      {"A\r\n\r\nB", {"A", "", "B"}},
      {"A\n\rB", {"A", "", "B"}},
      {"A\n", {"A", ""}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitVoucherLines(c.copy), c.lines) << c.copy;
}

// The fixture enables special characters on fReceipt in SetUp, before any line is added. Add
// passes one voucher line to AddVoucherLine, checks that the new last line of fDocument is owned
// by fReceipt, and returns that line.
class VoucherLines : public ::testing::Test {
 protected:
  void SetUp() override { fReceipt.SetSupportSpecialChars(true); }
  const kReceiptMessageLine& Add(const std::string& aLine) {
    AddVoucherLine(fReceipt, fDocument, aLine);
    EXPECT_EQ(fDocument.Lines.back()->Owner(), &fReceipt);
    return *fDocument.Lines.back();
  }
  kReceipt fReceipt;
  kNFReceipt fDocument;
};

// CENTER sets the alignment, and BOLD and INVERSE add effects. The markers and a trailing newline
// are removed from the value, while a marker the code does not know ("<b>") stays as text. The
// spaces inside INVERSE are kept.
TEST_F(VoucherLines, TextLinesTakeAlignmentAndEffects) {
  struct Case { const char* line; const char* value; vrReceiptMessageLineAlignment alignment;
                vrReceiptMessageLineEffectSet effects; };
  const Case cases[] = {
      {"<CENTER><BOLD>TOTAL</BOLD></CENTER>", "TOTAL", la_center, {le_bold}},
      {"<INVERSE> REFUND </INVERSE>", " REFUND ", la_left, {le_invertcolors}},
      {"<BOLD><INVERSE>X</INVERSE>\n", "X", la_left, {le_bold, le_invertcolors}},
      {"plain <b>", "plain <b>", la_left, {}},
  };
  for (const Case& c : cases) {
    // dynamic_cast to a reference throws std::bad_cast when AddVoucherLine built another kind of
    // line, so the line's type is checked as well as its fields.
    auto& line = dynamic_cast<const kReceiptMessageTextLine&>(Add(c.line));
    EXPECT_EQ(line.Value(), c.value);
    EXPECT_EQ(line.Alignment, c.alignment);
    EXPECT_EQ(line.Effects, c.effects) << c.line;
    EXPECT_EQ(line.Size, 1);
  }
}

// QR or BC makes the line a barcode, and the outer one wins: "<QR><BC>9</BC></QR>" is a QR code
// whose value keeps "<BC>9</BC>". Any other marker stays in the value, yet CENTER still centres
// the barcode. QR codes get no human-readable text, BC barcodes do.
TEST_F(VoucherLines, BarcodesKeepOtherMarkersInTheirValue) {
  struct Case { const char* line; const char* value; vrReceiptMessageBarcodeType type; bool hri;
                vrReceiptMessageLineAlignment alignment; };
  const Case cases[] = {
      {"<CENTER><QR>ABC</QR></CENTER>", "<CENTER>ABC</CENTER>", bt_QRCODE, false, la_center},
      {"<BC>12345678</BC>", "12345678", bt_Interleaved2Of5, true, la_left},
      {"<QR><BC>9</BC></QR>", "<BC>9</BC>", bt_QRCODE, false, la_left},
  };
  for (const Case& c : cases) {
    auto& line = dynamic_cast<const kReceiptMessageBarcodeLine&>(Add(c.line));
    EXPECT_EQ(line.Value(), c.value);
    EXPECT_EQ(line.BarcodeType, c.type);
    EXPECT_EQ(line.HRI, c.hri);
    EXPECT_EQ(line.Alignment, c.alignment);
    EXPECT_EQ(line.QRCodeMinVersion, 0);
  }
}

// An IMG marker anywhere makes an image line whose value is the logo path, whatever other markers
// the line holds. The line reads the logo from the file system and is centred.
TEST_F(VoucherLines, ImageLineWritesTheLogo) {
  test::RecordingPrinter printer;  // a temporary folder of its own
  const std::string path = printer.VoucherFolder() + "/GlobalBlueLogo.bmp";
  ASSERT_TRUE(platform::CreateFolders(printer.VoucherFolder()));
  // The file already there has the logo's 5550 bytes but other content, so the check below shows
  // the logo is rewritten by content, not skipped by size.
  ASSERT_TRUE(platform::WriteWholeFile(path, std::string(5550, 'x')));  // another picture is replaced
  auto& line = dynamic_cast<const kReceiptMessageImageLine&>(Add("<BOLD>x<IMG>y<QR>z</QR>"));
  EXPECT_EQ(line.Value(), path);
  EXPECT_EQ(line.Source, is_FileSystem);
  EXPECT_EQ(line.Alignment, la_center);
  const std::string bmp = test::ReadFile(path);
  ASSERT_EQ(bmp.size(), 5550u);
  EXPECT_EQ(bmp, std::string(reinterpret_cast<const char*>(kVoucherLogoBmp), kVoucherLogoBmpSize));
  // BM, 196 x 196, one bit per pixel
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Offsets 18 and 22 are the low bytes of the bitmap header's width and height, and offset 28 is
  // its bits per pixel.
  EXPECT_EQ(static_cast<unsigned char>(bmp[18]), 196);
  EXPECT_EQ(static_cast<unsigned char>(bmp[22]), 196);
  EXPECT_EQ(bmp[28], 1);
}

// With TMPDIR naming a folder that does not exist, the logo cannot be written, and adding the line
// must raise VrError instead of returning an image line.
TEST_F(VoucherLines, UnwritableTemporaryFolderRaises) {
  test::RecordingPrinter printer;
  setenv("TMPDIR", (printer.Tmp() + "/missing/folder").c_str(), 1);
  EXPECT_THROW(Add("<IMG>"), VrError);
}

// The first Add writes the logo. Then FaultEnv makes the temporary folder read-only for the scope
// of ScopedEnv, and a logo with the right bytes is used without writing. Once the file's bytes
// differ at the same size, a rewrite is needed, and it fails with the path in the message.
TEST_F(VoucherLines, AReadOnlyTemporaryFolderServesALogoAlreadyThereAndRefusesAnotherPicture) {
  test::RecordingPrinter printer;
  const std::string path = printer.VoucherFolder() + "/GlobalBlueLogo.bmp";
  Add("<IMG>");  // writes the logo
  test::FaultEnv env;
  platform::ScopedEnv scoped(env);
  env.readOnly = {printer.Tmp()};
  EXPECT_EQ(Add("<IMG>").Value(), path);
  ASSERT_TRUE(platform::WriteWholeFile(path, std::string(kVoucherLogoBmpSize, 'x')));
  try {
    Add("<IMG>");
    ADD_FAILURE() << "no error";
  } catch (const VrError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write the logo file " + path);
  }
}

// Only Text and Barcode children whose GRFiscalData is exactly "true" count. The "TRUE" text, the
// unmarked text and the marked Image are skipped, which leaves two lines.
constexpr const char* kFiscalReceipt = R"(<Fiscal><Receipt><TrailerMessages>
  <Text GRFiscalData="true"><Value>AADE 1234</Value><Alignment>left</Alignment></Text>
  <Text><Value>not fiscal</Value></Text>
  <Text GRFiscalData="TRUE"><Value>upper case</Value></Text>
  <Image GRFiscalData="true"><Value>x.bmp</Value></Image>
  <Barcode GRFiscalData="true"><Type>qrcode</Type><HRI>true</HRI><Alignment>right</Alignment>
    <QRCodeMinVersion>3</QRCodeMinVersion><Value>https://e.example/q?1</Value></Barcode>
</TrailerMessages></Receipt></Fiscal>)";

class FiscalLines : public ::testing::Test {
 protected:
  kNFReceipt fDocument;
};

// The text's XML alignment is "left", yet the line is centred, so text alignment is not read from
// the element. The barcode keeps its type, HRI, right alignment and minimum QR version. The lines
// belong to fDocument as their NF owner.
TEST_F(FiscalLines, MarkedTextAndBarcodeChildrenAreAdded) {
  AddFiscalDataLines(fDocument, kFiscalReceipt);
  ASSERT_EQ(fDocument.Lines.size(), 2u);
  auto& text = dynamic_cast<const kReceiptMessageTextLine&>(*fDocument.Lines[0]);
  EXPECT_EQ(text.StoredValue(), "AADE 1234");
  EXPECT_EQ(text.Alignment, la_center);
  EXPECT_EQ(text.Size, 1);
  EXPECT_EQ(text.NFOwner(), &fDocument);
  auto& barcode = dynamic_cast<const kReceiptMessageBarcodeLine&>(*fDocument.Lines[1]);
  EXPECT_EQ(barcode.BarcodeType, bt_QRCODE);
  EXPECT_TRUE(barcode.HRI);
  EXPECT_EQ(barcode.Alignment, la_right);
  EXPECT_EQ(barcode.QRCodeMinVersion, 3);
  EXPECT_EQ(barcode.StoredValue(), "https://e.example/q?1");
}

// A root other than Fiscal, a missing TrailerMessages element or an empty one adds nothing and
// raises nothing.
TEST_F(FiscalLines, NothingWithoutReceiptOrTrailerMessages) {
  for (const char* xml : {"<Fiscal/>", "<Fiscal><Receipt/></Fiscal>", "<Receipt><TrailerMessages/></Receipt>"}) {
    AddFiscalDataLines(fDocument, xml);
    EXPECT_TRUE(fDocument.Lines.empty()) << xml;
  }
}

// A marked barcode with no Alignment fails naming an empty alignment, hence the two spaces. An
// unknown barcode type fails with its name. Truncated XML must raise VrError with any message, so
// a null message skips the text check.
TEST_F(FiscalLines, MalformedFiscalReceiptRaises) {
  struct Case { const char* xml; const char* message; };
  const Case cases[] = {
      {"<Fiscal><Receipt><TrailerMessages><Barcode GRFiscalData=\"true\"><Type>qrcode</Type></Barcode>"
       "</TrailerMessages></Receipt></Fiscal>", "Alignment  is invalid"},
      {"<Fiscal><Receipt><TrailerMessages><Barcode GRFiscalData=\"true\"><Type>pdf417</Type>"
       "<Alignment>left</Alignment></Barcode></TrailerMessages></Receipt></Fiscal>", "BarcodeType pdf417 is invalid"},
      {"<Fiscal><Receipt>", nullptr},
  };
  for (const Case& c : cases) {
    try {
      AddFiscalDataLines(fDocument, c.xml);
      ADD_FAILURE() << c.xml;
    } catch (const VrError& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

// SetUp fills every connection element with an empty string before PrintVoucher reads the
// settings. Print returns PrintVoucher's failure text, which is empty when every answer succeeded.
class VoucherJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fChannel = test::MakePrinterLogChannel();
    fPrinter.Connection.assign(std::size(kPrinterConnectionElements), "");
    fReceipt.SetSupportSpecialChars(true);
  }
  std::string Print(const std::string& aVoucher, const std::string& aFiscalReceipt = "") {
    return PrintVoucher(fPrinter, *fChannel, fReceipt, aVoucher, aFiscalReceipt);
  }

  std::unique_ptr<kIOHandler> fChannel;
  PrinterSettings fPrinter;
  kReceipt fReceipt;
};

// Six lines, one more than the five-line voucher below that prints nothing.
const std::string kSixLines = "1\n2\n3\n4\n5\n6";

// Each voucher is one OPEN/CLOSE job, and a copy gets a PRINTNFR only when it has more than five
// lines. In the last case the shop copy has six lines. "x" has one. "1\r\n2\r3\n\n\r\n" splits
// into "1", "2", "3", "", "", "", six lines, so two prints.
TEST_F(VoucherJob, OneJobWithAPrintForEveryLongCopy) {
  test::RecordingPrinter printer;
  struct Case { std::string voucher; Strings methods; };
  const Case cases[] = {
      {kSixLines, {"OPEN", "PRINTNFR", "CLOSE"}},
      {"<ShopCopy>A</ShopCopy><TearOff/>B", {"OPEN", "CLOSE"}},
      {"1\n2\n3\n4\n5", {"OPEN", "CLOSE"}},
      {"<ShopCopy>" + kSixLines + "</ShopCopy><TearOff/>x<TearOff/>1\r\n2\r3\n\n\r\n", {"OPEN", "PRINTNFR", "PRINTNFR", "CLOSE"}},
  };
  // The recording printer keeps every method across Print calls, so seen marks where the earlier
  // cases end and only the new tail is compared.
  size_t seen = 0;
  for (const Case& c : cases) {
    Print(c.voucher);
    Strings methods = printer.Methods();
    EXPECT_EQ(Strings(methods.begin() + seen, methods.end()), c.methods) << c.voucher;
    seen = methods.size();
  }
}

// With every reply an error, OPEN yields no handle, yet PRINTNFR and CLOSE are still sent, without
// a Handle element. After the replies turn to "ok", the OPEN request (the fourth) has no handle,
// and the next two carry handle 7 from the answered OPEN.
TEST_F(VoucherJob, FailedOpenStillPrintsAndClosesWithoutHandle) {
  test::RecordingPrinter printer("error");
  Print(kSixLines);
  const Strings requests = printer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const std::string& request : requests) EXPECT_EQ(request.find("<Handle>"), std::string::npos);

  printer.SetReply("ok");
  Print(kSixLines);
  const Strings more = printer.Requests();
  EXPECT_EQ(more[3].find("<Handle>"), std::string::npos);
  EXPECT_NE(more[4].find("<Handle>7</Handle><Method>PRINTNFR</Method>"), std::string::npos);
  EXPECT_NE(more[5].find("<Handle>7</Handle><Method>CLOSE</Method>"), std::string::npos);
}

// Each six-line copy ends with the fiscal lines, so the centred fiscal text follows the copy's
// last line "6" in both print requests. A marked barcode without alignment then raises VrError,
// and the job is still closed: OPEN then CLOSE, with no print in between.
TEST_F(VoucherJob, FiscalLinesEndEveryCopyAndABadOneEndsTheJob) {
  test::RecordingPrinter printer;
  EXPECT_EQ(Print(kSixLines + "<TearOff/>" + kSixLines, kFiscalReceipt), "");
  const Strings requests = printer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (int i : {1, 2})
    EXPECT_NE(requests[i].find("<Text><Alignment>left</Alignment><Value>6</Value><Size>1</Size><Effects/></Text>"
                               "<Text><Alignment>center</Alignment><Value>AADE 1234</Value>"),
              std::string::npos);

  EXPECT_THROW(Print(kSixLines, "<Fiscal><Receipt><TrailerMessages><Barcode GRFiscalData=\"true\"/></TrailerMessages>"
                                "</Receipt></Fiscal>"),
               VrError);
  EXPECT_EQ(printer.Methods(), (Strings{"OPEN", "PRINTNFR", "PRINTNFR", "CLOSE", "OPEN", "CLOSE"}));
}

// Each reply makes one method fail, and the job still goes through both copies and the CLOSE
// before PrintVoucher returns that failure's text. A warning reply is no failure, so the text is
// empty.
TEST_F(VoucherJob, TheFirstFailedAnswerIsReportedAfterEveryCopyAndTheClose) {
  test::RecordingPrinter printer;
  struct Case { const char* reply; const char* failure; };
  const Case cases[] = {
      {"OPEN=message", "Printer manager OPEN failed: Cover open"},
      {"PRINTNFR=error", "Printer manager PRINTNFR failed: Paper out"},
      {"CLOSE=bare", "Printer manager CLOSE failed: Error=True"},
      {"warning", ""},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    printer.SetReply(c.reply);
    EXPECT_EQ(Print(kSixLines + "<TearOff/>" + kSixLines), c.failure) << c.reply;
    const Strings methods = printer.Methods();
    EXPECT_EQ(Strings(methods.begin() + seen, methods.end()), (Strings{"OPEN", "PRINTNFR", "PRINTNFR", "CLOSE"}));
    seen = methods.size();
  }
}

}  // namespace
}  // namespace vrtf
