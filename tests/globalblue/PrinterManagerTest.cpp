// The printer manager envelope and the call of the plug-in's Process export.
#include <gtest/gtest.h>

#include "base/VrError.h"
#include "globalblue/PrinterManager.h"
#include "globalblue/RecordingPrinter.h"
#include "receipt/Receipt.h"

namespace vrtf {
namespace {

// These settings give LogId XML special characters and set each connection element to "v" plus its
// name, so a value in the wrong tag or an unescaped character shows in the text. Layout is set
// only when asked for.
PrinterSettings Settings(bool aWithLayout) {
  PrinterSettings settings;
  settings.LogId = "till<1>&";
  for (const char* name : kPrinterConnectionElements) settings.Connection.push_back(std::string("v") + name);
  settings.Protocol = "ESCPOS";
  if (aWithLayout) settings.Layout = "Narrow";
  return settings;
}

// Each tag holds v followed by its own name, in the order of kPrinterConnectionElements.
constexpr const char* kConnectionXml =
    "<Connection><Type>vType</Type><ConnectTimeout>vConnectTimeout</ConnectTimeout><ReadTimeout>vReadTimeout"
    "</ReadTimeout><Address>vAddress</Address><Port>vPort</Port><URL>vURL</URL><AuthType>vAuthType</AuthType>"
    "<User>vUser</User><Password>vPassword</Password><SerialPort>vSerialPort</SerialPort><Speed>vSpeed</Speed>"
    "<DataBits>vDataBits</DataBits><Parity>vParity</Parity><StopBits>vStopBits</StopBits><LibraryName>"
    "vLibraryName</LibraryName><PrinterName>vPrinterName</PrinterName></Connection>";

TEST(PrinterManagerRequest, OpenAndCloseEnvelopes) {
  // This head is common to every request, with the LogId escaped as &lt;, &gt; and &amp;.
  const std::string head = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><ReceiptPrinterManager Version=\"1.0\">"
                                       "<Driver>VRRP_GENERIC_10</Driver><LogId>till&lt;1&gt;&amp;</LogId>") +
                           kConnectionXml;
  // A handle of -1 leaves out the Handle element, and Layout goes inside Parameters only when the
  // settings have one.
  EXPECT_EQ(BuildPrinterManagerRequestText(Settings(true), nullptr, "OPEN", -1),
            head + "<Parameters><Protocol>ESCPOS</Protocol><Layout>Narrow</Layout></Parameters>"
                   "<Method>OPEN</Method></ReceiptPrinterManager>");
  // A handle of 12 adds Handle between Parameters and Method.
  EXPECT_EQ(BuildPrinterManagerRequestText(Settings(false), nullptr, "CLOSE", 12),
            head + "<Parameters><Protocol>ESCPOS</Protocol></Parameters><Handle>12</Handle>"
                   "<Method>CLOSE</Method></ReceiptPrinterManager>");
}

TEST(PrinterManagerRequest, PrintDocumentSendsOnlyBodyLinesInOrder) {
  kReceipt receipt;
  receipt.SetSupportSpecialChars(true);
  kNFReceipt document;
  auto image = kReceiptMessageImageLine::Create(&receipt);
  image->Alignment = la_center;
  image->Source = is_FileSystem;
  image->SetValue("/tmp/GlobalBlueLogo.bmp");
  document.Lines.push_back(std::move(image));
  auto text = kReceiptMessageTextLine::Create(&receipt);
  text->Alignment = la_left;
  text->Size = 1;
  // Effects are written comma-separated, in the order given.
  text->Effects = {le_bold, le_invertcolors};
  text->SetValue("ΣΥΝΟΛΟ <5>");
  document.Lines.push_back(std::move(text));
  auto barcode = kReceiptMessageBarcodeLine::Create(&receipt);
  barcode->Alignment = la_right;
  barcode->BarcodeType = bt_Interleaved2Of5;
  barcode->HRI = true;
  barcode->QRCodeMinVersion = 4;
  barcode->SetValue("12345678");
  document.Lines.push_back(std::move(barcode));
  // A footer line is added to show that it is left out: only Lines reach the request.
  document.FooterLines.push_back(kReceiptMessageTextLine::Create(&receipt));

  const std::string request = BuildPrinterManagerRequestText(Settings(true), &document, "PRINTNFR", 7);
  // The first test checks the head, so only the part from the end of Parameters on is compared.
  const std::string tail = request.substr(request.find("</Parameters>"));
  // The document goes after Method as NFReceipt and carries the settings' Layout. The text value
  // is escaped but its Greek letters are kept, HRI is True, and the alignment, source, effect and
  // barcode type values are lower-case words. QRCodeMinVersion does not appear for this barcode
  // type.
  EXPECT_EQ(tail,
            "</Parameters><Handle>7</Handle><Method>PRINTNFR</Method><NFReceipt><Layout>Narrow</Layout><Lines>"
            "<Image><Alignment>center</Alignment><Source>filesystem</Source><Value>/tmp/GlobalBlueLogo.bmp</Value>"
            "</Image><Text><Alignment>left</Alignment><Value>ΣΥΝΟΛΟ &lt;5&gt;</Value><Size>1</Size>"
            "<Effects>bold,invertcolors</Effects></Text><Barcode><Alignment>right</Alignment><Value>12345678</Value>"
            "<HRI>True</HRI><Type>interleaved2of5</Type></Barcode></Lines></NFReceipt></ReceiptPrinterManager>");

  // With no layout in the settings and a handle of -1, neither Layout nor Handle appears anywhere,
  // the document included.
  const std::string noLayout = BuildPrinterManagerRequestText(Settings(false), &document, "PRINTNFR", -1);
  EXPECT_EQ(noLayout.find("<Layout>"), std::string::npos);
  EXPECT_EQ(noLayout.find("<Handle>"), std::string::npos);
}

TEST(PrinterManagerRequest, ControlCharactersInAVoucherLineGoAsBlanks) {
  kReceipt receipt;
  receipt.SetSupportSpecialChars(true);
  kNFReceipt document;
  auto text = kReceiptMessageTextLine::Create(&receipt);
  // ESC and 0x01 become blanks in the Value, while the tab is kept.
  text->SetValue("A\x1b" "B\x01" "C\tD");
  document.Lines.push_back(std::move(text));
  const std::string request = BuildPrinterManagerRequestText(Settings(false), &document, "PRINTNFR", 1);
  EXPECT_NE(request.find("<Value>A B C\tD</Value>"), std::string::npos) << request;
}

class PrinterManagerCall : public ::testing::Test {
 protected:
  // Each test gets a fresh channel whose log the calls write to.
  void SetUp() override { fChannel = test::MakePrinterLogChannel(); }
  std::unique_ptr<kIOHandler> fChannel;
};

TEST_F(PrinterManagerCall, HandleOnlyForErrorFalseAndWhyEveryOtherAnswerFailed) {
  // Installs the recording plug-in as the printer manager, and each SetReply picks what it answers
  // next.
  test::RecordingPrinter printer;
  struct Case { const char* reply; int32_t handle; const char* failure; };
  // Only replies with Error False, with or without a warning, give a handle. Every other answer
  // gives -1 and a failure naming the method and the cause: the service's message, the Error value
  // as it came (lower-case false counts as failure), a reply that is not XML, or no reply at all.
  const Case cases[] = {
      {"ok", 7, ""},
      {"warning", 7, ""},
      {"error", -1, "Printer manager CLOSE failed: Paper out"},
      {"message", -1, "Printer manager CLOSE failed: Cover open"},
      {"bare", -1, "Printer manager CLOSE failed: Error=True"},
      {"lower", -1, "Printer manager CLOSE failed: Error=false"},
      {"notxml", -1, "Printer manager CLOSE failed: the reply is not an XML document"},
      {"none", -1, "Printer manager CLOSE failed: no reply"},
  };
  for (const Case& c : cases) {
    printer.SetReply(c.reply);
    const PrinterManagerAnswer answer = CallPrinterManager(*fChannel, "CLOSE", "<ReceiptPrinterManager/>");
    EXPECT_EQ(answer.Handle, c.handle) << c.reply;
    EXPECT_EQ(answer.Failure, c.failure) << c.reply;
  }
  // Every call reached the plug-in, the failing ones too.
  EXPECT_EQ(printer.Requests().size(), std::size(cases));
  const std::string logFile = fChannel->GetLogFileName();
  // The log is read only after the channel is destroyed.
  fChannel.reset();
  const std::string log = test::ReadFile(logFile);
  EXPECT_NE(log.find(" - PrintOnGeneric:<ReceiptPrinterManager/>\r\n"), std::string::npos);
  // A successful reply is logged as it came. A failed one is logged as an ERROR line with the
  // failure first and the raw reply after it, if there was one.
  for (const char* line :
       {" - PrintOnGeneric Reply:<ReceiptPrinterManager><Error>False</Error><Handle>7</Handle></ReceiptPrinterManager>\r\n",
        " - PrintOnGeneric Reply:<ReceiptPrinterManager><Error>False</Error><Handle>7</Handle><Warning>Line 3 printed as "
        "text</Warning>",
        " - ERROR - PrintOnGeneric Reply:Printer manager CLOSE failed: Cover open\r\n<ReceiptPrinterManager><Error>True",
        " - ERROR - PrintOnGeneric Reply:Printer manager CLOSE failed: no reply\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(PrinterManagerCall, MissingLibraryOrEntryPointRaises) {
  struct Case { std::string library; const char* message; };
  const Case cases[] = {
      {"", "Unable to Load Library VrReceiptPrinterManager.dll"},
      {test::TestPluginPath("NoProcessPrinterManager"), "Unable to Get Method Address for Process"},
  };
  for (const Case& c : cases) {
    // An empty path leaves no printer manager loaded, so the call must load it by name and fails.
    // The other plug-in loads but has no Process export.
    test::InstallPrinterManager(c.library);
    try {
      CallPrinterManager(*fChannel, "OPEN", "<ReceiptPrinterManager/>");
      // Reaching this line means the call did not raise.
      ADD_FAILURE() << c.message;
    } catch (const VrError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The plug-in without Process is removed so that no later test calls it.
  gLoadedLibraries().erase(kPrinterManagerLibrary);
}

}  // namespace
}  // namespace vrtf
