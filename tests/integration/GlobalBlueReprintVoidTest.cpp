// REPRINT and VOID through the export call frame against the sandbox, with the recording printer
// manager in the printer manager's place: the service requests, the printer job, the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "globalblue/GlobalBlueSession.h"
#include "globalblue/RecordingPrinter.h"
#include "platform/FileSystem.h"
#include "support/LoadedLibrary.h"

namespace vrtf::test {
namespace {

using nlohmann::ordered_json;
using Strings = std::vector<std::string>;
using GlobalBlueReprintVoid = GbSandboxSuite<GbDefaultSandbox>;

constexpr const char* kReprintPath = "/service/api/TfsIssuingService/ReprintRenderedCheque";
constexpr const char* kVoidPath = "/service/api/TfsIssuingService/VoidCheque";
constexpr const char* kPrinterParameters =
    "<FPType>TCP</FPType><FPAddress>10.0.0.9</FPAddress><FPPort>9100</FPPort><FPProtocol>ESCPOS</FPProtocol>"
    "<Layout>Narrow</Layout>";
const Strings kTwoCopies = {"OPEN", "PRINTNFR", "PRINTNFR", "CLOSE"};

std::string ReceiptBody(const std::string& aNumber, const std::string& aTotal, const std::string& aCreditNote = "CN-1") {
  return "<Receipt><Type>Refund</Type><ExternalReference>" + aCreditNote + "</ExternalReference><TotalAmount>" +
         aTotal + "</TotalAmount><References><OriginalReceipt><ReceiptNumber>" + aNumber +
         "</ReceiptNumber></OriginalReceipt></References><Lines/><Taxes/><Payments/></Receipt>";
}

std::string Between(const std::string& aText, const std::string& aTag) {
  const size_t start = aText.find("<" + aTag + ">");
  if (start == std::string::npos) return "<none>";
  const size_t from = start + aTag.size() + 2;
  return aText.substr(from, aText.find("</" + aTag + ">") - from);
}

class ReprintVoid : public GlobalBlueReprintVoid {
 protected:
  void SeedForm(ordered_json aForm) const {
    const SandboxReply reply =
        Sandbox().Post("/__sandbox/forms", aForm.dump(), {"Content-Type: application/json"});
    ASSERT_EQ(reply.Status, 200) << reply.Body;
  }
  CallResult Reprint(const GbDevice& aDevice, const std::string& aNumber, const std::string& aTotal = "250") const {
    return Call(TaxFreeOperation::Reprint, GbHandleRequest(aDevice.Handle(), ReceiptBody(aNumber, aTotal)));
  }
  CallResult Void(const GbDevice& aDevice, const std::string& aNumber, const std::string& aTotal = "250") const {
    return Call(TaxFreeOperation::Void, GbHandleRequest(aDevice.Handle(), ReceiptBody(aNumber, aTotal)));
  }
  ordered_json LastBodyTo(const std::string& aPath) const {
    ordered_json found;
    for (const auto& request : Sandbox().Requests())
      if (request["path"] == aPath) found = ordered_json::parse(request["body"].get<std::string>());
    return found;
  }
  int CountRequestsTo(const std::string& aPath) const {
    int count = 0;
    for (const auto& request : Sandbox().Requests()) count += request["path"] == aPath;
    return count;
  }
};

TEST_F(ReprintVoid, ReprintSendsItsMembersAndPrintsBothCopies) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-100200"}, {"grossAmount", 250}, {"numericDocIdentifier", "77001002"}});
  GbDevice device(Url(), kPrinterParameters);
  const CallResult result = Reprint(device, "GB-100200", "250.00");
  ASSERT_EQ(result.code, 0) << result.error;
  EXPECT_EQ(Between(result.output, "VoucherNumber"), "77001002");
  EXPECT_EQ(LastBodyTo(kReprintPath).dump(),
            R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-100200","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
            R"("Shop":{"DeskID":"D1","ShopID":"S1"}})");

  EXPECT_EQ(printer.Methods(), kTwoCopies);
  const Strings requests = printer.Requests();
  EXPECT_EQ(requests[0],
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><ReceiptPrinterManager Version=\"1.0\"><Driver>VRRP_GENERIC_10"
            "</Driver><LogId>gb</LogId><Connection><Type>TCP</Type><ConnectTimeout/><ReadTimeout/><Address>10.0.0.9"
            "</Address><Port>9100</Port><URL/><AuthType/><User/><Password/><SerialPort/><Speed/><DataBits/><Parity/>"
            "<StopBits/><LibraryName/><PrinterName/></Connection><Parameters><Protocol>ESCPOS</Protocol><Layout>Narrow"
            "</Layout></Parameters><Method>OPEN</Method></ReceiptPrinterManager>");
  const std::string& shopCopy = requests[1];
  const std::string logo = printer.Tmp() + "/GlobalBlueLogo.bmp";
  for (const std::string& part :
       // A reprint: each copy starts with the service's DUPLICATE line.
       {"<Handle>7</Handle><Method>PRINTNFR</Method><NFReceipt><Layout>Narrow</Layout><Lines><Text><Alignment>center"
        "</Alignment><Value>DUPLICATE</Value><Size>1</Size><Effects>bold</Effects></Text><Image><Alignment>"
        "center</Alignment><Source>filesystem</Source><Value>" + logo + "</Value></Image>",
        std::string("<Text><Alignment>center</Alignment><Value>TAX FREE FORM</Value><Size>1</Size><Effects>bold"
                    "</Effects></Text><Text><Alignment>center</Alignment><Value>Επιστροφή ΦΠΑ</Value>"),
        std::string("<Text><Alignment>left</Alignment><Value> REFUND 31.25 EUR </Value><Size>1</Size><Effects>"
                    "bold,invertcolors</Effects></Text>"),
        std::string("<Barcode><Alignment>left</Alignment><Value>TFGB|GB-100200|77001002|250.00|EUR|S1</Value><HRI>"
                    "False</HRI><Type>qrcode</Type></Barcode><Barcode><Alignment>left</Alignment><Value>77001002"
                    "</Value><HRI>True</HRI><Type>interleaved2of5</Type></Barcode>")})
    EXPECT_NE(shopCopy.find(part), std::string::npos) << part << "\n" << shopCopy;
  EXPECT_NE(requests[2].find("Traveller copy"), std::string::npos);
  EXPECT_NE(requests[2].find("<Lines><Text><Alignment>center</Alignment><Value>DUPLICATE</Value>"), std::string::npos)
      << requests[2];
  EXPECT_EQ(platform::FileSize(logo), 5550);
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), " - PrintOnGeneric:<?xml"));
}

TEST_F(ReprintVoid, CreditNotePrintingOnlyForItalian) {
  RecordingPrinter printer;
  struct Case { const char* language; const char* body; };
  const Case cases[] = {
      {"it", R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-1","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
             R"("CreditNoteNumber":"CN-1","CreditNotePrinting":true,"Shop":{"DeskID":"D1","ShopID":"S1"}})"},
      {"IT", R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-1","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
             R"("CreditNoteNumber":"CN-1","Shop":{"DeskID":"D1","ShopID":"S1"}})"},
      {"el", R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-1","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
             R"("CreditNoteNumber":"CN-1","Shop":{"DeskID":"D1","ShopID":"S1"}})"},
  };
  for (const Case& c : cases) {
    SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}});
    GbDevice device(Url(), std::string("<Language>") + c.language + "</Language>");
    EXPECT_EQ(Void(device, "GB-1").code, 0);
    EXPECT_EQ(LastBodyTo(kVoidPath).dump(), c.body) << c.language;
  }
}

TEST_F(ReprintVoid, VoidOutcomes) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "1234"}});
  SeedForm({{"docIdentifier", "GB-2"}, {"grossAmount", 80}, {"numericDocIdentifier", "5678"}, {"voidDocument", false}});
  GbDevice device(Url());
  struct Case { const char* name; std::string number, total; int16_t code; const char* voucher; const char* error;
                Strings methods; };
  const Case cases[] = {
      {"wrong amount", "GB-1", "25", -1, "<none>",
       "The gross amount 25 does not match the form's gross amount 250", {}},
      {"voided", "GB-1", "250", 0, "1234", "", {"OPEN", "PRINTNFR", "CLOSE"}},
      {"voided again", "GB-1", "250", -1, "<none>", "Form GB-1 has already been voided", {}},
      {"no cancellation document", "GB-2", "80", 0, "5678", "", {}},
      {"unknown form", "GB-9", "250", -1, "<none>", "Document 'GB-9' was not found", {}},
      {"no receipt number", "", "250", -1, "<none>", "Document '' was not found", {}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    const CallResult result = Void(device, c.number, c.total);
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    const std::string number = Between(result.output, "VoucherNumber");
    EXPECT_EQ(number.empty() ? "<none>" : number, c.voucher) << c.name;
    const Strings methods = printer.Methods();
    EXPECT_EQ(Strings(methods.begin() + seen, methods.end()), c.methods) << c.name;
    seen = methods.size();
  }
  EXPECT_NE(printer.Requests()[1].find("<Value>TAX FREE FORM VOIDED</Value>"), std::string::npos);
  EXPECT_EQ(CountRequestsTo(kVoidPath), 6);
}

TEST_F(ReprintVoid, CharacterSetsOfTextVouchers) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GR-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "10"}, {"encoding", "ISO-8859-7"}});
  SeedForm({{"docIdentifier", "X-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "20"}, {"encoding", "utf-16"}});
  GbDevice device(Url());
  const CallResult greek = Reprint(device, "GR-1");
  EXPECT_EQ(greek.code, 0) << greek.error;
  EXPECT_NE(printer.Requests().at(1).find("<Value>Επιστροφή ΦΠΑ</Value>"), std::string::npos);

  const size_t before = printer.Requests().size();
  const CallResult unreadable = Reprint(device, "X-1");
  EXPECT_EQ(unreadable.code, -1);
  EXPECT_EQ(unreadable.error, "The voucher's character set \"utf-16\" cannot be read; the voucher was not printed");
  EXPECT_EQ(Between(unreadable.output, "VoucherNumber"), "20");  // the host can reprint later
  EXPECT_EQ(printer.Requests().size(), before);
}

TEST_F(ReprintVoid, PdfVoucherIsSavedUnderASafeNameAndOpened) {
  RecordingPrinter printer;
  const std::string bin = MakeTempFolder("bin");
  const std::string opened = printer.Tmp() + "/opened.txt";
  ASSERT_TRUE(platform::WriteWholeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > " + opened + "\n"));
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  SeedForm({{"docIdentifier", "P-1"}, {"grossAmount", 250}, {"format", "pdf"}, {"numericDocIdentifier", "../../x y"}});
  GbDevice device(Url());
  const CallResult result = Reprint(device, "P-1");
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(result.code, 0) << result.error;
  const std::string pdf = printer.Tmp() + "/TFGB_______x_y.pdf";
  EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");
  EXPECT_TRUE(WaitForFileContaining(opened, pdf));
  EXPECT_TRUE(printer.Requests().empty());
}

TEST_F(ReprintVoid, VoucherShapes) {
  RecordingPrinter printer;
  GbDevice device(Url());
  const std::string tenMegabytes = [] {
    std::string text;
    while (text.size() < 10 * 1024 * 1024) text += "<CENTER>0123456789 abcdefghij 0123456789 abcdefghij</CENTER>\r\n";
    return text;
  }();
  struct Case { const char* name; std::string voucher; Strings methods; size_t lines; };
  const Case cases[] = {
      {"no separators", "1\n2\n3\n4\n5\n6", {"OPEN", "PRINTNFR", "CLOSE"}, 6},
      {"only short copies", "<ShopCopy>A\nB</ShopCopy><TearOff/>1\n2\n3\n4\n5", {"OPEN", "CLOSE"}, 0},
      {"mixed line ends", "1\r\n2\r3\n\r\n5\n\n7", {"OPEN", "PRINTNFR", "CLOSE"}, 7},
      {"empty content", "", {"OPEN", "CLOSE"}, 0},
      {"ten megabytes", tenMegabytes, {"OPEN", "PRINTNFR", "CLOSE"}, static_cast<size_t>(std::count(tenMegabytes.begin(), tenMegabytes.end(), '\n')) + 1},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SeedForm({{"docIdentifier", "V-1"}, {"grossAmount", 250}, {"voucher", c.voucher}});
    const CallResult result = Reprint(device, "V-1");
    EXPECT_EQ(result.code, 0) << c.name << ": " << result.error;
    const Strings requests = printer.Requests();
    Strings methods = printer.Methods();
    EXPECT_EQ(Strings(methods.begin() + seen, methods.end()), c.methods) << c.name;
    if (c.lines) {
      const std::string& document = requests[seen + 1];
      size_t lines = 0;
      for (size_t at = document.find("<Text>"); at != std::string::npos; at = document.find("<Text>", at + 1)) ++lines;
      EXPECT_EQ(lines, c.lines) << c.name;
    }
    seen = methods.size();
  }
}

TEST_F(ReprintVoid, PrinterManagerFailures) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}});
  GbDevice device(Url());
  struct Case { const char* name; std::string library; const char* reply; int16_t code; const char* error; };
  const Case cases[] = {
      {"missing", "", "ok", -1, "Unable to Load Library VrReceiptPrinterManager.dll"},
      {"without Process", TestPluginPath("NoProcessPrinterManager"), "ok", -1, "Unable to Get Method Address for Process"},
      {"answers Error True", TestPluginPath("RecordingPrinterManager"), "error", 0, ""},
      {"answers no XML", TestPluginPath("RecordingPrinterManager"), "notxml", 0, ""},
  };
  for (const Case& c : cases) {
    InstallPrinterManager(c.library);
    printer.SetReply(c.reply);
    const CallResult result = Reprint(device, "GB-1");
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
  }
  // Without a handle from OPEN the job still goes out, with no Handle element.
  const Strings requests = printer.Requests();
  ASSERT_EQ(requests.size(), 8u);
  for (const std::string& request : requests) EXPECT_EQ(request.find("<Handle>"), std::string::npos);
}

TEST_F(ReprintVoid, UnwritableTemporaryFolder) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "T-1"}, {"grossAmount", 250}});
  SeedForm({{"docIdentifier", "P-1"}, {"grossAmount", 250}, {"format", "pdf"}, {"numericDocIdentifier", "42"}});
  GbDevice device(Url());
  const std::string missing = printer.Tmp() + "/missing";
  setenv("TMPDIR", missing.c_str(), 1);
  const CallResult text = Reprint(device, "T-1");
  EXPECT_EQ(text.code, -1);
  EXPECT_EQ(text.error, "Unable to write the logo file " + missing + "/GlobalBlueLogo.bmp");
  EXPECT_EQ(printer.Methods(), Strings{"OPEN"});
  const CallResult pdf = Reprint(device, "P-1");
  EXPECT_EQ(pdf.code, -1);
  EXPECT_EQ(pdf.error, "Unable to write file " + missing + "/TFGB_42.pdf");
}

TEST_F(ReprintVoid, ServiceFailures) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}});
  GbDevice device(Url());
  gServiceTimeouts().ReadSeconds = 1;
  struct Case { const char* name; ordered_json scenario; const char* error; };
  const Case cases[] = {
      {"refusal", {{"kind", "bad-request"}, {"message", "Shop closed"}}, "Shop closed"},
      {"time-out", {{"kind", "delay"}, {"delayMs", 3000}}, ""},
      {"HTML", {{"kind", "server-error"}}, ""},
  };
  for (const Case& c : cases) {
    for (TaxFreeOperation operation : {TaxFreeOperation::Reprint, TaxFreeOperation::Void}) {
      Sandbox().SetScenario(c.scenario);
      const CallResult result = Call(operation, GbHandleRequest(device.Handle(), ReceiptBody("GB-1", "250")));
      EXPECT_EQ(result.code, -1) << c.name;
      EXPECT_EQ(result.error, c.error) << c.name;
    }
  }
  EXPECT_TRUE(printer.Requests().empty());
}

TEST_F(ReprintVoid, AVoidIsNeverSentTwice) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}});
  GbDevice device(Url());
  ASSERT_EQ(device.Eligibility("CN", "120").code, 0);  // the device now keeps a connection alive

  // The server closes the connection without a reply. libcurl would send the void again on a
  // new connection, and the repeat would report "already voided" for a form it just voided.
  Sandbox().SetScenario({{"kind", "drop-connection"}, {"path", "VoidCheque"}});
  const CallResult voided = Void(device, "GB-1");
  EXPECT_EQ(voided.code, -1);
  EXPECT_EQ(CountRequestsTo(kVoidPath), 1);
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), "HTTP Error:52 - "));

  // Other calls may be repeated; the log then says so.
  Sandbox().SetScenario({{"kind", "drop-connection"}, {"path", "Eligibility"}});
  EXPECT_EQ(device.Eligibility("CN", "120").code, 0);
  EXPECT_EQ(CountRequestsTo(kGbEligibilityPath), 3);
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(),
                                    " - ERROR - Write:The connection closed before the reply; the request was sent "
                                    "again (2 times in all)"));
}

// The built library as a host loads it, with the recording printer manager beside it under the
// name the driver looks for.
TEST_F(ReprintVoid, ThroughTheBuiltLibrary) {
  RecordingPrinter printer;
  gLoadedLibraries().erase(kPrinterManagerLibrary);  // only the copy below may be used
  SeedForm({{"docIdentifier", "GB-5"}, {"grossAmount", 99.9}, {"numericDocIdentifier", "5005"}});
  const std::string folder = MakeTempFolder("host");
  namespace fs = std::filesystem;
  fs::copy_file(VRTF_LIBRARY_PATH, folder + "/libVRTF_GLOBALBLUE_20.so");
  fs::copy_file(TestPluginPath("RecordingPrinterManager"), folder + "/libVrReceiptPrinterManager.so");
  LoadedLibrary library(folder + "/libVRTF_GLOBALBLUE_20.so");
  ASSERT_TRUE(library.Loaded()) << library.Error();
  Export open = library["OPEN"], reprint = library["REPRINT"], voidForm = library["VOID"], close = library["CLOSE"];

  const CallResult opened = open(GbOpenRequest(Url(), kPrinterParameters));
  ASSERT_EQ(opened.code, 0) << opened.error;
  const int handle = std::stoi(Between(opened.output, "Handle"));
  const CallResult reprinted = reprint(GbHandleRequest(handle, ReceiptBody("GB-5", "99.90")));
  const std::string tail = "<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName>" +
                           Between(reprinted.output, "LogFileName") + "</LogFileName>";
  EXPECT_EQ(reprinted.code, 0) << reprinted.error;
  EXPECT_NE(reprinted.output.find("<VoucherNumber>5005</VoucherNumber>"), std::string::npos) << reprinted.output;
  EXPECT_TRUE(reprinted.output.ends_with(tail)) << reprinted.output;
  const CallResult voided = voidForm(GbHandleRequest(handle, ReceiptBody("GB-5", "99.90")));
  EXPECT_EQ(voided.code, 0) << voided.error;
  const CallResult again = voidForm(GbHandleRequest(handle, ReceiptBody("GB-5", "99.90")));
  EXPECT_EQ(again.code, -1);
  EXPECT_EQ(again.error, "Form GB-5 has already been voided");
  EXPECT_EQ(close(GbHandleRequest(handle)).code, 0);
  EXPECT_EQ(library.Unload(), 0);

  EXPECT_EQ(printer.Methods(), (Strings{"OPEN", "PRINTNFR", "PRINTNFR", "CLOSE", "OPEN", "PRINTNFR", "CLOSE"}));
  EXPECT_NE(printer.Requests()[5].find("<Value>TAX FREE FORM VOIDED</Value>"), std::string::npos);
}

}  // namespace
}  // namespace vrtf::test
