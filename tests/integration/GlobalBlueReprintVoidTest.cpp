// REPRINT and VOID through the export call frame against the sandbox, with the recording printer
// manager in the printer manager's place: the service requests, the printer job, the results.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dbproxy/OdbcTestDatabase.h"
#include "fiscalprocessor/FiscalProcessorRequests.h"
#include "globalblue/FiscalDatabase.h"
#include "globalblue/FiscalHandOff.h"
#include "globalblue/GlobalBlueDriverTestAccess.h"
#include "globalblue/GlobalBlueSession.h"
#include "globalblue/RecordingPrinter.h"
#include "io/IOHandler.h"
#include "platform/FileSystem.h"
#include "support/CurrentFolder.h"
#include "support/LoadedLibrary.h"

namespace vrtf::test {
namespace {

using nlohmann::ordered_json;
using Strings = std::vector<std::string>;
using GlobalBlueReprintVoid = GbSandboxSuite<GbDefaultSandbox>;

// The service paths that REPRINT and VOID post to. LastBodyTo and CountRequestsTo compare them
// exactly with the path of each recorded sandbox request, so a request sent anywhere else shows up
// as a null body or a zero count.
constexpr const char* kReprintPath = "/service/api/TfsIssuingService/ReprintRenderedCheque";
constexpr const char* kVoidPath = "/service/api/TfsIssuingService/VoidCheque";
// The printer connection given at OPEN. Its type, address and port come back inside the printer
// manager's Connection element, and its protocol and layout inside Parameters, as the OPEN request
// checked in ReprintSendsItsMembersAndPrintsBothCopies shows.
constexpr const char* kPrinterParameters =
    "<FPType>TCP</FPType><FPAddress>10.0.0.9</FPAddress><FPPort>9100</FPPort><FPProtocol>ESCPOS</FPProtocol>"
    "<Layout>Narrow</Layout>";
// The method sequence of a text reprint job: OPEN, one PRINTNFR for each of the two copies (the
// shop's, then the traveller's), then CLOSE.
const Strings kTwoCopies = {"OPEN", "PRINTNFR", "PRINTNFR", "CLOSE"};

// aOwn goes into the receipt, aOriginal into its OriginalReceipt reference.
std::string ReceiptBody(const std::string& aNumber, const std::string& aTotal, const std::string& aCreditNote = "CN-1",
                        const std::string& aOwn = "", const std::string& aOriginal = "") {
  // The Type is always Refund, whichever operation sends the body. aOwn lands right after Type and
  // aOriginal right after the original's ReceiptNumber. Lines, Taxes and Payments stay empty. For
  // example, ReceiptBody("GB-1", "250") names credit note CN-1, total 250 and original receipt
  // GB-1.
  return "<Receipt><Type>Refund</Type>" + aOwn + "<ExternalReference>" + aCreditNote + "</ExternalReference><TotalAmount>" +
         aTotal + "</TotalAmount><References><OriginalReceipt><ReceiptNumber>" + aNumber + "</ReceiptNumber>" + aOriginal +
         "</OriginalReceipt></References><Lines/><Taxes/><Payments/></Receipt>";
}

std::string Between(const std::string& aText, const std::string& aTag) {
  const size_t start = aText.find("<" + aTag + ">");
  if (start == std::string::npos) return "<none>";
  // The 2 covers the '<' and '>' around the tag name. For "<A>xy</A>" and tag "A": start is 0,
  // from is 3, the closing tag is at 5, so the result is "xy".
  const size_t from = start + aTag.size() + 2;
  return aText.substr(from, aText.find("</" + aTag + ">") - from);
}

// A suite that loaded the built library may have left the reference printer manager in the
// process; the driver's load by name then finds it, so no printer manager can be missing.
bool PrinterManagerLoadedElsewhere() {
  // RTLD_NOLOAD returns a handle only when the library is already in the process and never loads
  // it. The dlclose drops the reference that this successful lookup added, so the check leaves the
  // process as it found it.
  void* loaded = dlopen("libVrReceiptPrinterManager.so", RTLD_NOW | RTLD_NOLOAD);
  if (loaded) dlclose(loaded);
  return loaded != nullptr;
}

// Helpers for the tests below. Forms are seeded into the sandbox, REPRINT and VOID are built from
// ReceiptBody with the device's handle, and the sandbox's request record is read back.
class ReprintVoid : public GlobalBlueReprintVoid {
 protected:
  void SeedForm(ordered_json aForm) const {
    // The sandbox keeps the posted form, so a later REPRINT or VOID can name it by its
    // docIdentifier.
    const SandboxReply reply =
        Sandbox().Post("/__sandbox/forms", aForm.dump(), {"Content-Type: application/json"});
    ASSERT_EQ(reply.Status, 200) << reply.Body;
  }
  // The default total of 250 matches the grossAmount 250 that most tests seed. VoidOutcomes shows
  // that a different total, such as 25, is refused.
  CallResult Reprint(const GbDevice& aDevice, const std::string& aNumber, const std::string& aTotal = "250") const {
    return Call(TaxFreeOperation::Reprint, GbHandleRequest(aDevice.Handle(), ReceiptBody(aNumber, aTotal)));
  }
  CallResult Void(const GbDevice& aDevice, const std::string& aNumber, const std::string& aTotal = "250") const {
    return Call(TaxFreeOperation::Void, GbHandleRequest(aDevice.Handle(), ReceiptBody(aNumber, aTotal)));
  }
  // Later matches overwrite earlier ones, so this is the body of the most recent request to aPath.
  // With no such request it stays null, and its dump is "null".
  ordered_json LastBodyTo(const std::string& aPath) const {
    ordered_json found;
    for (const auto& request : Sandbox().Requests())
      if (request["path"] == aPath) found = ordered_json::parse(request["body"].get<std::string>());
    return found;
  }
  int CountRequestsTo(const std::string& aPath) const {
    int count = 0;
    // The comparison yields a bool, which adds 1 for each matching path and 0 otherwise.
    for (const auto& request : Sandbox().Requests()) count += request["path"] == aPath;
    return count;
  }
};

TEST_F(ReprintVoid, ReprintSendsItsMembersAndPrintsBothCopies) {
  // The recording printer manager keeps each request it receives and its Method, in order;
  // Methods() and Requests() are index-aligned.
  RecordingPrinter printer;
  // The host names a form by its docIdentifier (as ReceiptNumber). Its numericDocIdentifier is
  // what comes back as VoucherNumber.
  SeedForm({{"docIdentifier", "GB-100200"}, {"grossAmount", 250}, {"numericDocIdentifier", "77001002"}});
  GbDevice device(Url(), kPrinterParameters);
  // The total "250.00" against the seeded 250 succeeds, and the body below sends 250.0, so the
  // totals are compared as numbers and not as text.
  const CallResult result = Reprint(device, "GB-100200", "250.00");
  ASSERT_EQ(result.code, 0) << result.error;
  EXPECT_EQ(Between(result.output, "VoucherNumber"), "77001002");
  // An ordered_json dump keeps member order, so this checks both the values and the order in which
  // the driver sends them. A reprint sends no CreditNoteNumber, unlike a void.
  EXPECT_EQ(LastBodyTo(kReprintPath).dump(),
            R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-100200","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
            R"("Shop":{"DeskID":"D1","ShopID":"S1"}})");

  EXPECT_EQ(printer.Methods(), kTwoCopies);
  const Strings requests = printer.Requests();
  // The OPEN request carries no Handle. Its Connection element lists every member, and those not
  // given appear as empty elements.
  EXPECT_EQ(requests[0],
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><ReceiptPrinterManager Version=\"1.0\"><Driver>VRRP_GENERIC_10"
            "</Driver><LogId>gb</LogId><Connection><Type>TCP</Type><ConnectTimeout/><ReadTimeout/><Address>10.0.0.9"
            "</Address><Port>9100</Port><URL/><AuthType/><User/><Password/><SerialPort/><Speed/><DataBits/><Parity/>"
            "<StopBits/><LibraryName/><PrinterName/></Connection><Parameters><Protocol>ESCPOS</Protocol><Layout>Narrow"
            "</Layout></Parameters><Method>OPEN</Method></ReceiptPrinterManager>");
  // The copies carry Handle 7, the handle that the recording printer manager's OPEN reply gives
  // (its logged reply appears in PrinterManagerFailures).
  const std::string& shopCopy = requests[1];
  // The logo goes to the printer manager as a file-system path, so the driver must write the logo
  // file before the copies are sent; its size is checked below.
  const std::string logo = printer.VoucherFolder() + "/GlobalBlueLogo.bmp";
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
  // The traveller's copy also opens with the DUPLICATE line, right at the start of its Lines.
  EXPECT_NE(requests[2].find("Traveller copy"), std::string::npos);
  EXPECT_NE(requests[2].find("<Lines><Text><Alignment>center</Alignment><Value>DUPLICATE</Value>"), std::string::npos)
      << requests[2];
  EXPECT_EQ(platform::FileSize(logo), 5550);
  // The device log is written in the background, so this waits for the text instead of reading the
  // file once.
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), " - PrintOnGeneric:<?xml"));
}

TEST_F(ReprintVoid, CreditNotePrintingOnlyForItalian) {
  RecordingPrinter printer;
  struct Case { const char* language; const char* body; };
  // Only the lowercase "it" adds CreditNotePrinting. The uppercase "IT" and "el" send the same
  // members without it, so the language is matched case-sensitively.
  const Case cases[] = {
      {"it", R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-1","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
             R"("CreditNoteNumber":"CN-1","CreditNotePrinting":true,"Shop":{"DeskID":"D1","ShopID":"S1"}})"},
      {"IT", R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-1","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
             R"("CreditNoteNumber":"CN-1","Shop":{"DeskID":"D1","ShopID":"S1"}})"},
      {"el", R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-1","SenderId":"MXR-Version 2.04 - 10/03/2026",)"
             R"("CreditNoteNumber":"CN-1","Shop":{"DeskID":"D1","ShopID":"S1"}})"},
  };
  for (const Case& c : cases) {
    // The form is seeded again for each case. Otherwise the second case would void a form that is
    // already voided, which VoidOutcomes shows is refused.
    SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}});
    // Each case opens its own device, with the case's Language as an OPEN parameter.
    GbDevice device(Url(), std::string("<Language>") + c.language + "</Language>");
    EXPECT_EQ(Void(device, "GB-1").code, 0);
    EXPECT_EQ(LastBodyTo(kVoidPath).dump(), c.body) << c.language;
  }
}

TEST_F(ReprintVoid, VoidOutcomes) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "1234"}});
  // With voidDocument false the sandbox returns no cancellation document, so the void succeeds,
  // with the voucher number, and no print job opens at all.
  SeedForm({{"docIdentifier", "GB-2"}, {"grossAmount", 80}, {"numericDocIdentifier", "5678"}, {"voidDocument", false}});
  GbDevice device(Url());
  struct Case { const char* name; std::string number, total; int16_t code; const char* voucher; const char* error;
                Strings methods; };
  // The cases run in order against one device and share the forms' state: "voided again" only
  // fails because "voided" succeeded before it.
  const Case cases[] = {
      {"wrong amount", "GB-1", "25", -1, "<none>",
       "The gross amount 25 does not match the form's gross amount 250", {}},
      {"voided", "GB-1", "250", 0, "1234", "", {"OPEN", "PRINTNFR", "CLOSE"}},
      {"voided again", "GB-1", "250", -1, "<none>", "Form GB-1 has already been voided", {}},
      {"no cancellation document", "GB-2", "80", 0, "5678", "", {}},
      {"unknown form", "GB-9", "250", -1, "<none>", "Document 'GB-9' was not found", {}},
      {"no receipt number", "", "250", -1, "<none>", "Document '' was not found", {}},
  };
  // The number of printer methods recorded before the current case, so each case compares only the
  // methods its own call added.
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
  // The "voided" case made the only print job of this test, so index 0 is its OPEN and index 1 its
  // single PRINTNFR.
  EXPECT_NE(printer.Requests()[1].find("<Value>TAX FREE FORM VOIDED</Value>"), std::string::npos);
  // Six cases and six void requests: none of the cases, the refused ones included, was stopped
  // before its request reached the service.
  EXPECT_EQ(CountRequestsTo(kVoidPath), 6);
}

TEST_F(ReprintVoid, CharacterSetsOfTextVouchers) {
  RecordingPrinter printer;
  // The sandbox sends this voucher's text in ISO-8859-7. The driver turns it into UTF-8, as the
  // Greek text in the first copy shows.
  SeedForm({{"docIdentifier", "GR-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "10"}, {"encoding", "ISO-8859-7"}});
  SeedForm({{"docIdentifier", "X-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "20"}, {"encoding", "utf-16"}});
  GbDevice device(Url());
  const CallResult greek = Reprint(device, "GR-1");
  EXPECT_EQ(greek.code, 0) << greek.error;
  EXPECT_NE(printer.Requests().at(1).find("<Value>Επιστροφή ΦΠΑ</Value>"), std::string::npos);

  const size_t before = printer.Requests().size();
  // A voucher whose character set the driver cannot read. The form is still reprinted at the
  // service, the result keeps its number, and not even an OPEN goes to the printer manager.
  const CallResult unreadable = Reprint(device, "X-1");
  EXPECT_EQ(unreadable.code, -1);
  EXPECT_EQ(unreadable.error, "The form 20 was reprinted, but its voucher was not printed: The voucher's character "
                              "set \"utf-16\" cannot be read; the voucher was not printed");
  EXPECT_EQ(Between(unreadable.output, "VoucherNumber"), "20");  // the host can reprint later
  EXPECT_EQ(printer.Requests().size(), before);
}

// xdg-open is replaced by a script, found first on PATH, that writes the path it was given into
// opened.txt.
TEST_F(ReprintVoid, PdfVoucherIsSavedUnderASafeNameAndOpened) {
  RecordingPrinter printer;
  const std::string bin = MakeTempFolder("bin");
  const std::string opened = printer.Tmp() + "/opened.txt";
  ASSERT_TRUE(platform::WriteWholeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > " + opened + "\n"));
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  // Slashes in the number would otherwise form a path. The saved name TFGB_<number>.pdf turns
  // "../../x y" into ".._.._x y" and keeps the space.
  SeedForm({{"docIdentifier", "P-1"}, {"grossAmount", 250}, {"format", "pdf"}, {"numericDocIdentifier", "../../x y"}});
  GbDevice device(Url());
  const CallResult result = Reprint(device, "P-1");
  // PATH is restored before the ASSERT, so a failed call does not leave the script on PATH for
  // later tests.
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(result.code, 0) << result.error;
  const std::string pdf = printer.VoucherFolder() + "/TFGB_.._.._x y.pdf";  // no separator survives
  EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");
  EXPECT_TRUE(WaitForFileContaining(opened, pdf));
  // A PDF voucher is saved and opened, and sends nothing to the printer manager.
  EXPECT_TRUE(printer.Requests().empty());
}

// What another user can plant in the shared temporary folder under the names of the voucher
// files, or of the user's own folder for them, is never written through and never stops a print.
TEST_F(ReprintVoid, FilesPlantedInTheTemporaryFolderAreNeverFollowed) {
  const std::string bin = MakeTempFolder("bin");
  const std::string opened = bin + "/opened.txt";
  // The script appends (>>), so the opened paths of all cases pile up in one file, each ending
  // with a newline.
  ASSERT_TRUE(platform::WriteWholeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> " + opened + "\n"));
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  SeedForm({{"docIdentifier", "T-1"}, {"grossAmount", 250}});
  SeedForm({{"docIdentifier", "P-1"}, {"grossAmount", 250}, {"format", "pdf"}, {"numericDocIdentifier", "42"}});
  // The per-user folder for voucher files in the temporary folder carries the effective user id,
  // so another user can guess its name and plant something there first.
  const std::string ownFolderName = "VRTF_GLOBALBLUE_20-" + std::to_string(geteuid());
  struct Case {
    const char* name;
    std::string at;  // in the temporary folder
    bool folder;     // a folder there, else a link to the victim (its folder for the own folder's name)
  };
  const Case cases[] = {
      {"link as the logo", "GlobalBlueLogo.bmp", false},
      {"folder as the logo", "GlobalBlueLogo.bmp", true},
      {"link as the PDF", "TFGB_42.pdf", false},
      {"link as the user's folder", ownFolderName, false},
  };
  // Each case uses a RecordingPrinter of its own, so Methods() holds only this case's jobs and can
  // be compared whole with kTwoCopies.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPrinter printer;
    const std::string victimFolder = MakeTempFolder("victim");
    const std::string victim = victimFolder + "/precious";
    ASSERT_TRUE(platform::WriteWholeFile(victim, "precious"));
    const std::string planted = printer.Tmp() + "/" + c.at;
    // A planted folder, a directory link to the victim's folder (under the own folder's name), or
    // a file link to the victim.
    if (c.folder) std::filesystem::create_directory(planted);
    else if (c.at == ownFolderName) std::filesystem::create_directory_symlink(victimFolder, planted);
    else std::filesystem::create_symlink(victim, planted);
    GbDevice device(Url());

    const CallResult text = Reprint(device, "T-1");
    EXPECT_EQ(text.code, 0) << text.error;
    EXPECT_EQ(printer.Methods(), kTwoCopies);
    const CallResult pdf = Reprint(device, "P-1");
    EXPECT_EQ(pdf.code, 0) << pdf.error;

    // The victim's content is unchanged, so nothing was written through a link.
    EXPECT_TRUE(ReadFile(victim) == "precious") << "written through the planted link";
    // symlink_status does not follow links: the planted entry is still exactly what was planted,
    // neither removed nor replaced.
    EXPECT_EQ(std::filesystem::symlink_status(planted).type(), c.folder ? std::filesystem::file_type::directory
                                                                        : std::filesystem::file_type::symlink);
    // The victim's folder still holds only the file "precious", so nothing was created through the
    // directory link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(victimFolder), {}), 1);
    // The files are in a folder of the user's alone.
    const std::string firstCopy = printer.Requests().at(1);  // Requests() hands back a copy
    // The search starts at "<Image>", so Between returns the first Value after it (the logo path)
    // and not an earlier text line's Value.
    const std::string logo = Between(firstCopy.substr(firstCopy.find("<Image>")), "Value");
    const std::string folder = platform::FolderOf(logo);
    EXPECT_EQ(platform::FileNameOf(logo), "GlobalBlueLogo.bmp");
    EXPECT_EQ(std::filesystem::symlink_status(folder).type(), std::filesystem::file_type::directory) << folder;
    // status follows links, and owner_all is exactly read, write and execute for the owner alone,
    // so the folder is open to no one else.
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
    // A prefix test, because when the plain name is already taken the folder that is used may
    // carry more after it.
    EXPECT_TRUE(folder.starts_with(printer.Tmp() + "/" + ownFolderName)) << folder;
    EXPECT_EQ(platform::FileSize(logo), 5550);
    // The trailing newline makes the match end at the full path, so it is not a prefix of a longer
    // one.
    EXPECT_TRUE(WaitForFileContaining(opened, folder + "/TFGB_42.pdf\n"));
    EXPECT_EQ(ReadFile(folder + "/TFGB_42.pdf").substr(0, 5), "%PDF-");
  }

  // With a runtime folder the files go there.
  RecordingPrinter printer;
  const std::string runtime = MakeTempFolder("runtime");
  // With XDG_RUNTIME_DIR set, the files go to a VRTF_GLOBALBLUE_20 folder inside it, without the
  // user id, as the check below shows.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  GbDevice device(Url());
  EXPECT_EQ(Reprint(device, "T-1").code, 0);
  unsetenv("XDG_RUNTIME_DIR");
  const std::string firstCopy = printer.Requests().at(1);  // Requests() hands back a copy
  EXPECT_EQ(Between(firstCopy.substr(firstCopy.find("<Image>")), "Value"), runtime + "/VRTF_GLOBALBLUE_20/GlobalBlueLogo.bmp");
  EXPECT_EQ(std::filesystem::status(runtime + "/VRTF_GLOBALBLUE_20").permissions(), std::filesystem::perms::owner_all);
  setenv("PATH", path.c_str(), 1);
}

// The printer connection's password reaches the printer manager, never a log: every file the
// session wrote is searched for it, in plain text and in the hex form of HexLog.
TEST_F(ReprintVoid, ThePrinterPasswordReachesNoLog) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-7"}, {"grossAmount", 250}, {"numericDocIdentifier", "7007"}});
  const std::string secret = "pm-Secret-4711";
  {
    // The device lives in this inner scope, so it is gone before the logs are searched. HexLog
    // true makes the session also log data in hex form.
    GbDevice device(Url(), std::string(kPrinterParameters) + "<FPUser>till</FPUser><FPPassword>" + secret +
                               "</FPPassword><HexLog>true</HexLog>");
    ASSERT_EQ(Reprint(device, "GB-7").code, 0);
    ASSERT_EQ(Void(device, "GB-7").code, 0);
    // CLOSE is the last request of the last job, so once it is in the log the background writer
    // has caught up with both operations.
    ASSERT_TRUE(WaitForFileContaining(device.LogFile(), "<Method>CLOSE</Method>"));
    EXPECT_TRUE(WaitForFileContaining(device.LogFile(), "<User>till</User><Password>***</Password>"));
  }
  // Every request took the password to the printer manager.
  ASSERT_EQ(printer.Requests().size(), 7u);  // REPRINT: OPEN, two copies, CLOSE; VOID: OPEN, one copy, CLOSE
  for (const std::string& request : printer.Requests())
    EXPECT_NE(request.find("<Password>" + secret + "</Password>"), std::string::npos);
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(LogRoot())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string log = ReadFile(entry.path().string());
    EXPECT_EQ(log.find(secret), std::string::npos) << entry.path();
    // StringToHex gives the form in which HexLog writes data, so the password must be absent in
    // that form too.
    EXPECT_EQ(log.find(kIOHandler::StringToHex(secret)), std::string::npos) << entry.path();
  }
  // At least one file was searched, so the checks above cannot pass on an empty folder.
  EXPECT_GT(files, 0u);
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
  // The content is split into one Text element per line. In "1\r\n2\r3\n\r\n5\n\n7", "\r\n", "\r"
  // and "\n" each end one line, which gives 1, 2, 3, an empty line, 5, an empty line and 7: seven
  // lines. With only ShopCopy and TearOff content, or with none, the job opens and closes without
  // a copy.
  const Case cases[] = {
      {"no separators", "1\n2\n3\n4\n5\n6", {"OPEN", "PRINTNFR", "CLOSE"}, 6},
      {"only short copies", "<ShopCopy>A\nB</ShopCopy><TearOff/>1\n2\n3\n4\n5", {"OPEN", "CLOSE"}, 0},
      {"mixed line ends", "1\r\n2\r3\n\r\n5\n\n7", {"OPEN", "PRINTNFR", "CLOSE"}, 7},
      {"empty content", "", {"OPEN", "CLOSE"}, 0},
      {"ten megabytes", tenMegabytes, {"OPEN", "PRINTNFR", "CLOSE"}, static_cast<size_t>(std::count(tenMegabytes.begin(), tenMegabytes.end(), '\n')) + 1},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    // Re-seeding V-1 replaces the voucher that each reprint returns, with the same docIdentifier
    // every time.
    SeedForm({{"docIdentifier", "V-1"}, {"grossAmount", 250}, {"voucher", c.voucher}});
    const CallResult result = Reprint(device, "V-1");
    EXPECT_EQ(result.code, 0) << c.name << ": " << result.error;
    const Strings requests = printer.Requests();
    Strings methods = printer.Methods();
    EXPECT_EQ(Strings(methods.begin() + seen, methods.end()), c.methods) << c.name;
    if (c.lines) {
      // Requests and methods are index-aligned, so index seen is this case's OPEN and seen + 1 its
      // first PRINTNFR.
      const std::string& document = requests[seen + 1];
      size_t lines = 0;
      // Lines are counted by the occurrences of "<Text>" in that one copy.
      for (size_t at = document.find("<Text>"); at != std::string::npos; at = document.find("<Text>", at + 1)) ++lines;
      EXPECT_EQ(lines, c.lines) << c.name;
    }
    seen = methods.size();
  }
}

TEST_F(ReprintVoid, PrinterManagerFailures) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "1001"}});
  GbDevice device(Url());
  const std::string recording = TestPluginPath("RecordingPrinterManager");
  struct Case { const char* name; std::string library; const char* reply; int16_t code; std::string error; Strings methods; };
  // Every failure text starts with the reprinted form's number, since the service part succeeded
  // before printing failed.
  const std::string failed = "The form 1001 was reprinted, but its voucher was not printed: ";
  const Case cases[] = {
      {"missing", "", "ok", -1, failed + "Unable to Load Library VrReceiptPrinterManager.dll", {}},
      {"without Process", TestPluginPath("NoProcessPrinterManager"), "ok", -1,
       failed + "Unable to Get Method Address for Process", {}},
      // Without a handle from OPEN the job still goes out, and the first failure is the one told.
      {"answers Error True", recording, "error", -1, failed + "Printer manager OPEN failed: Paper out", kTwoCopies},
      {"answers no XML", recording, "notxml", -1,
       failed + "Printer manager OPEN failed: the reply is not an XML document", kTwoCopies},
      {"refuses the copies", recording, "PRINTNFR=message", -1, failed + "Printer manager PRINTNFR failed: Cover open",
       kTwoCopies},
      {"refuses the close", recording, "CLOSE=bare", -1, failed + "Printer manager CLOSE failed: Error=True", kTwoCopies},
      {"warns", recording, "warning", 0, "", kTwoCopies},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    // When the printer manager is already in the process, the driver's load by name would find it
    // and the "missing" case could not fail. Skipping it adds no methods, so seen stays in step.
    if (c.library.empty() && PrinterManagerLoadedElsewhere()) continue;
    InstallPrinterManager(c.library);
    printer.SetReply(c.reply);
    const CallResult result = Reprint(device, "GB-1");
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    // Whatever the printer manager did, the result still carries the voucher number, so the host
    // can reprint later.
    EXPECT_EQ(Between(result.output, "VoucherNumber"), "1001") << c.name;
    const Strings methods = printer.Methods();
    EXPECT_EQ(Strings(methods.begin() + seen, methods.end()), c.methods) << c.name;
    seen = methods.size();
  }
  // OPEN answered Error True: the copies and the CLOSE went out without a handle.
  EXPECT_EQ(printer.Requests()[1].find("<Handle>"), std::string::npos);
  // Every answer is in the device log, the failed ones as errors.
  const Strings lines = {" - ERROR - PrintOnGeneric Reply:Printer manager PRINTNFR failed: Cover open\r\n<Receipt",
                         " - ERROR - PrintOnGeneric Reply:Printer manager CLOSE failed: Error=True\r\n<Receipt",
                         " - PrintOnGeneric Reply:<ReceiptPrinterManager><Error>False</Error><Handle>7</Handle>"
                         "<Warning>Line 3 printed as text</Warning>",
                         " - ERROR - Print:" + failed + "Printer manager CLOSE failed: Error=True"};
  // The replies are logged in the background, so each line is waited for.
  for (const std::string& line : lines)
    EXPECT_TRUE(WaitForFileContaining(device.LogFile(), line)) << line;
}

// Once the service has voided the form, VOID says so whatever becomes of the cancellation's print;
// the reason travels in ErrorText.
TEST_F(ReprintVoid, AVoidTheServiceDidIsReportedDoneWhenItsPrintFails) {
  RecordingPrinter printer;
  GbDevice device(Url());
  struct Case { const char* number; std::string library; const char* reply; std::string reason; };
  const Case cases[] = {
      {"2001", TestPluginPath("NoProcessPrinterManager"), "ok", "Unable to Get Method Address for Process"},
      {"2002", TestPluginPath("RecordingPrinterManager"), "PRINTNFR=message", "Printer manager PRINTNFR failed: Cover open"},
      {"2003", TestPluginPath("RecordingPrinterManager"), "CLOSE=error", "Printer manager CLOSE failed: Paper out"},
  };
  // Each case uses its own form, so the second VOID in a case meets only that case's voided form.
  for (const Case& c : cases) {
    const std::string form = std::string("GB-") + c.number;
    SeedForm({{"docIdentifier", form}, {"grossAmount", 250}, {"numericDocIdentifier", c.number}});
    InstallPrinterManager(c.library);
    printer.SetReply(c.reply);
    const CallResult voided = Void(device, form);
    const std::string text = "The form " + std::string(c.number) + " was voided, but its cancellation was not printed: " + c.reason;
    // The service voided the form, so the code is 0 and Error is False, while ErrorText still
    // carries why the cancellation was not printed.
    EXPECT_EQ(voided.code, 0) << c.reason;
    EXPECT_EQ(voided.error, text);
    EXPECT_EQ(Between(voided.output, "Error"), "False");
    EXPECT_EQ(Between(voided.output, "ErrorText"), text);
    EXPECT_EQ(Between(voided.output, "VoucherNumber"), c.number);
    // The repeat is refused as already voided, so the form was voided at the service even though
    // its print failed.
    const CallResult again = Void(device, form);
    EXPECT_EQ(again.error, "Form " + form + " has already been voided");
  }
}

TEST_F(ReprintVoid, UnwritableTemporaryFolder) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "T-1"}, {"grossAmount", 250}});
  SeedForm({{"docIdentifier", "P-1"}, {"grossAmount", 250}, {"format", "pdf"}, {"numericDocIdentifier", "42"}});
  GbDevice device(Url());
  const std::string missing = printer.Tmp() + "/missing";
  // TMPDIR names a folder that does not exist, so the driver cannot create its per-user folder
  // there.
  setenv("TMPDIR", missing.c_str(), 1);
  const std::string noFolder =
      "Unable to create directory " + missing + "/VRTF_GLOBALBLUE_20-" + std::to_string(geteuid()) +
      ". No such file or directory";
  const CallResult text = Reprint(device, "T-1");
  EXPECT_EQ(text.code, -1);
  EXPECT_EQ(text.error, "The form " + Between(text.output, "VoucherNumber") +
                            " was reprinted, but its voucher was not printed: " + noFolder);
  // The folder is created after the job has opened, and the job is then closed without a copy.
  EXPECT_EQ(printer.Methods(), (Strings{"OPEN", "CLOSE"}));  // the opened job is closed
  const CallResult pdf = Reprint(device, "P-1");
  EXPECT_EQ(pdf.code, -1);
  EXPECT_EQ(pdf.error, "The form 42 was reprinted, but its voucher was not printed: " + noFolder);
}

TEST_F(ReprintVoid, ServiceFailures) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}});
  GbDevice device(Url());
  // A one-second read limit, so the 3000 ms delay below ends in a time-out.
  gServiceTimeouts().ReadSeconds = 1;
  struct Case { const char* name; ordered_json scenario; const char* error; };
  const Case cases[] = {
      {"refusal", {{"kind", "bad-request"}, {"message", "Shop closed"}}, "Shop closed"},
      {"time-out", {{"kind", "delay"}, {"delayMs", 3000}}, ""},
      {"HTML", {{"kind", "server-error"}}, ""},
  };
  // Each scenario is set before each of the two operations. A refusal carries the service's
  // message as its error, while a time-out and an HTML reply end with an empty error.
  for (const Case& c : cases) {
    for (TaxFreeOperation operation : {TaxFreeOperation::Reprint, TaxFreeOperation::Void}) {
      Sandbox().SetScenario(c.scenario);
      const CallResult result = Call(operation, GbHandleRequest(device.Handle(), ReceiptBody("GB-1", "250")));
      EXPECT_EQ(result.code, -1) << c.name;
      EXPECT_EQ(result.error, c.error) << c.name;
    }
  }
  // A failed service call never reaches the printer manager.
  EXPECT_TRUE(printer.Requests().empty());
}

TEST_F(ReprintVoid, AVoidIsNeverSentTwice) {
  RecordingPrinter printer;
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}});
  GbDevice device(Url());
  // An Eligibility call first, so that a kept-alive connection already exists when the void is
  // sent.
  ASSERT_EQ(device.Eligibility("CN", "120").code, 0);  // the device now keeps a connection alive

  // The server closes the connection without a reply. libcurl would send the void again on a
  // new connection, and the repeat would report "already voided" for a form it just voided.
  Sandbox().SetScenario({{"kind", "drop-connection"}, {"path", "VoidCheque"}});
  const CallResult voided = Void(device, "GB-1");
  EXPECT_EQ(voided.code, -1);
  // Exactly one void request despite the dropped connection: the void is not repeated.
  EXPECT_EQ(CountRequestsTo(kVoidPath), 1);
  // 52 is libcurl's code for a server that replied with nothing.
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), "HTTP Error:52 - "));

  // Other calls may be repeated; the log then says so.
  Sandbox().SetScenario({{"kind", "drop-connection"}, {"path", "Eligibility"}});
  EXPECT_EQ(device.Eligibility("CN", "120").code, 0);
  // The Eligibility call at the top sent one request, and the repeated one sent two, matching "2
  // times in all" in the log.
  EXPECT_EQ(CountRequestsTo(kGbEligibilityPath), 3);
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(),
                                    " - ERROR - Write:The connection closed before the reply; the request was sent "
                                    "again (2 times in all)"));
}

#ifdef VRTF_FISCAL_PROCESSOR
// Fiscal lines go on their own sale's vouchers only. A REPRINT or VOID of a Greek receipt looks its
// own fiscal receipt up; an earlier Greek sale, on a device closed since, leaves nothing behind.
TEST_F(ReprintVoid, FiscalLinesBelongToTheirOwnSale) {
  // The fiscal settings file is read from the current folder, which ScopedCurrentFolder provides.
  ScopedCurrentFolder folder;
  OdbcTestDatabase database;
  const std::string settings = "[Fiscal]\r\nODBCConnectionString=" + database.ConnectionString() + "\r\n";
  // The settings file names the test database, which both the fiscal processor and the receipt
  // lookups below use.
  ASSERT_TRUE(platform::WriteWholeFile(kFiscalDatabaseSettingsFile, settings));
  RecordingPrinter printer;
  {
    GbDevice greek(Url(), std::string("<FPProcessor>") + VRTF_FISCAL_PROCESSOR + "</FPProcessor>");
    kReceipt sale;
    FillGreekSale(sale, "R-100");
    // The hand-off numbers this sale as invoice 000001 in the database. The device is closed when
    // the block ends, but the receipt stays in the database.
    const std::string fiscal = GlobalBlueDriverTestAccess::HandOffToFiscalProcessor(greek.Device(), sale);
    ASSERT_EQ(FiscalReceiptValue(fiscal, "InvoiceNumber"), "000001");
  }
  // A second fiscal receipt, with a stored time of 09:00:00.000, that the later cases look up.
  database.AddReceipt("000009", "2026-12-13T09:00:00.000",
                      "<Fiscal><Receipt><TrailerMessages><Text GRFiscalData=\"true\"><Value>FISCAL INVOICE 000009"
                      "</Value></Text></TrailerMessages></Receipt></Fiscal>");
  SeedForm({{"docIdentifier", "GB-1"}, {"grossAmount", 250}, {"numericDocIdentifier", "1001"}});
  GbDevice device(Url());
  // Runs one REPRINT or VOID and returns, for each PRINTNFR it sent, the six characters after
  // "FISCAL INVOICE " (15 characters), or "none" when the copy has no fiscal line.
  const auto fiscalLinesOf = [&](const std::string& aOwn, const std::string& aOriginal, TaxFreeOperation aOperation,
                                 const std::string& aForm) {
    const size_t before = printer.Requests().size();
    const CallResult result = Call(aOperation, GbHandleRequest(device.Handle(), ReceiptBody(aForm, "250", "CN-1", aOwn, aOriginal)));
    EXPECT_EQ(result.code, 0) << result.error;
    // The invoice each printed copy carries, or "none".
    Strings invoices;
    const Strings requests = printer.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].find("<Method>PRINTNFR</Method>") == std::string::npos) continue;
      const size_t at = requests[i].find("FISCAL INVOICE ");
      invoices.push_back(at == std::string::npos ? "none" : requests[i].substr(at + 15, 6));
    }
    return invoices;
  };
  const Strings none = {"none", "none"};
  const auto both = [](const char* aInvoice) { return Strings{aInvoice, aInvoice}; };
  struct Case { const char* name; std::string own, original; Strings invoices; std::string logged; };
  // An IT country gives no fiscal lines even when it names an invoice. When both the receipt and
  // its original name an invoice, the original's wins (000009 over 000001). "el" counts as Greek
  // like "GR". A time of 09:00:00 matches the stored 09:00:00.000, while 09:00:01 does not and is
  // logged.
  const Case cases[] = {
      {"not Greek", "<CountryCode>IT</CountryCode><InvoiceNumber>000009</InvoiceNumber>", "", none, ""},
      {"Greek, the original's invoice", "<CountryCode>GR</CountryCode><InvoiceNumber>000001</InvoiceNumber>",
       "<InvoiceNumber>000009</InvoiceNumber>", both("000009"), ""},
      {"Greek, its own invoice", "<CountryCode>el</CountryCode><InvoiceNumber>000009</InvoiceNumber>", "",
       both("000009"), ""},
      {"Greek, the invoice time matches", "<CountryCode>GR</CountryCode>",
       "<InvoiceNumber>000009</InvoiceNumber><InvoiceDateTime>2026-12-13T09:00:00</InvoiceDateTime>", both("000009"), ""},
      {"Greek, another invoice time", "<CountryCode>GR</CountryCode>",
       "<InvoiceNumber>000009</InvoiceNumber><InvoiceDateTime>2026-12-13T09:00:01</InvoiceDateTime>", none,
       " - ERROR - Fiscal Receipt:No fiscal receipt for invoice 000009: the fiscal database holds no receipt 000009; "
       "the voucher is printed without fiscal lines"},
      {"Greek, no invoice number", "<CountryCode>GR</CountryCode>", "", none,
       " - ERROR - Fiscal Receipt:The receipt names no invoice number; the voucher is printed without fiscal lines"},
      {"Greek, the earlier sale's invoice", "<CountryCode>GR</CountryCode>", "<InvoiceNumber>000001</InvoiceNumber>",
       both("000001"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fiscalLinesOf(c.own, c.original, TaxFreeOperation::Reprint, "GB-1"), c.invoices) << c.name;
    if (!c.logged.empty()) {
      EXPECT_TRUE(WaitForFileContaining(device.LogFile(), c.logged)) << c.name;
    }
  }
  SeedForm({{"docIdentifier", "GB-2"}, {"grossAmount", 250}, {"numericDocIdentifier", "1002"}});
  // A void prints a single copy, so only one invoice is expected.
  EXPECT_EQ(fiscalLinesOf("<CountryCode>GR</CountryCode>", "<InvoiceNumber>000009</InvoiceNumber>",
                          TaxFreeOperation::Void, "GB-2"),
            Strings{"000009"});

  // With the table gone, the lookup fails. The voucher is still printed, without fiscal lines, and
  // the failure is logged.
  database.Run("drop table Receipts");
  EXPECT_EQ(fiscalLinesOf("<CountryCode>GR</CountryCode>", "<InvoiceNumber>000009</InvoiceNumber>",
                          TaxFreeOperation::Reprint, "GB-1"),
            none);
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), " - ERROR - Fiscal Receipt:The fiscal receipt of invoice 000009 "
                                                      "could not be looked up: "));

  // Without the settings file the lookup cannot reach the database, with the same outcome and its
  // own log text.
  ASSERT_TRUE(platform::RemoveFile(kFiscalDatabaseSettingsFile));
  EXPECT_EQ(fiscalLinesOf("<CountryCode>GR</CountryCode>", "<InvoiceNumber>000009</InvoiceNumber>",
                          TaxFreeOperation::Reprint, "GB-1"),
            none);
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), " - ERROR - Fiscal Receipt:No fiscal receipt for invoice 000009: "
                                                      "no settings file vrFP_GRTAVIKO_10.ini in the current folder"));
}
#endif

// The built library as a host loads it, with the recording printer manager beside it under the
// name the driver looks for.
TEST_F(ReprintVoid, ThroughTheBuiltLibrary) {
  RecordingPrinter printer;
  // Removes any printer manager loaded earlier in the process, so the driver must load the
  // recording copy that is placed beside the library below.
  gLoadedLibraries().erase(kPrinterManagerLibrary);  // only the copy below may be used
  SeedForm({{"docIdentifier", "GB-5"}, {"grossAmount", 99.9}, {"numericDocIdentifier", "5005"}});
  const std::string folder = MakeTempFolder("host");
  namespace fs = std::filesystem;
  fs::copy_file(VRTF_LIBRARY_PATH, folder + "/libVRTF_GLOBALBLUE_20.so");
  fs::copy_file(TestPluginPath("RecordingPrinterManager"), folder + "/libVrReceiptPrinterManager.so");
  // The library is loaded from the folder that also holds the recording printer manager under the
  // name the driver loads.
  LoadedLibrary library(folder + "/libVRTF_GLOBALBLUE_20.so");
  ASSERT_TRUE(library.Loaded()) << library.Error();
  Export open = library["OPEN"], reprint = library["REPRINT"], voidForm = library["VOID"], close = library["CLOSE"];

  const CallResult opened = open(GbOpenRequest(Url(), kPrinterParameters));
  ASSERT_EQ(opened.code, 0) << opened.error;
  const int handle = std::stoi(Between(opened.output, "Handle"));
  const CallResult reprinted = reprint(GbHandleRequest(handle, ReceiptBody("GB-5", "99.90")));
  // The output ends with Error, ErrorText and LogFileName, in that order, separated by "\r\n",
  // with the log file name taken from the result itself.
  const std::string tail = "<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName>" +
                           Between(reprinted.output, "LogFileName") + "</LogFileName>";
  EXPECT_EQ(reprinted.code, 0) << reprinted.error;
  EXPECT_NE(reprinted.output.find("<VoucherNumber>5005</VoucherNumber>"), std::string::npos) << reprinted.output;
  EXPECT_TRUE(reprinted.output.ends_with(tail)) << reprinted.output;
  const CallResult voided = voidForm(GbHandleRequest(handle, ReceiptBody("GB-5", "99.90")));
  EXPECT_EQ(voided.code, 0) << voided.error;
  // A second void of the same form is refused by the service.
  const CallResult again = voidForm(GbHandleRequest(handle, ReceiptBody("GB-5", "99.90")));
  EXPECT_EQ(again.code, -1);
  EXPECT_EQ(again.error, "Form GB-5 has already been voided");
  EXPECT_EQ(close(GbHandleRequest(handle)).code, 0);
  EXPECT_EQ(library.Unload(), 0);

  // The reprint's four requests are followed by the void's three: OPEN, one copy, CLOSE.
  EXPECT_EQ(printer.Methods(), (Strings{"OPEN", "PRINTNFR", "PRINTNFR", "CLOSE", "OPEN", "PRINTNFR", "CLOSE"}));
  // Index 5 is the void's only copy (0 to 3 are the reprint's, 4 the void's OPEN).
  EXPECT_NE(printer.Requests()[5].find("<Value>TAX FREE FORM VOIDED</Value>"), std::string::npos);
}

}  // namespace
}  // namespace vrtf::test
