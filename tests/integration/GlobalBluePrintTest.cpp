// PRINT end to end: the built library loaded as a host loads it, called from host threads that are not
// the main thread, the issuing window on the virtual display, the sandbox's issuing pages with
// their assistant, and the reference printer manager writing the voucher to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/Text.h"
#include "dbproxy/OdbcTestDatabase.h"
#include "globalblue/FiscalDatabase.h"
#include "globalblue/GlobalBlueSession.h"
#include "globalblue/IssueModel.h"
#include "globalblue/VoucherContent.h"
#include "io/IOHandler.h"
#include "support/CurrentFolder.h"
#include "support/LoadedLibrary.h"

namespace vrtf::test {
namespace {

using nlohmann::ordered_json;

struct AssistedSandbox {
  static std::vector<std::string> Get() { return {"--auto-assistant", "--assistant-delay", "0", "--shop-id", "S1"}; }
};

std::string SaleLine(const std::string& aCode, const std::string& aDescription, const std::string& aQuantity,
                     const std::string& aTaxCode, const std::string& aAmount) {
  return "<productsale><Code>" + aCode + "</Code><Description>" + aDescription + "</Description><Quantity>" +
         aQuantity + "</Quantity><UOM>pz</UOM><TaxCode>" + aTaxCode + "</TaxCode><Amount>" + aAmount +
         "</Amount></productsale>";
}

const std::string kTwoLines = SaleLine("P1", "Bag ™ 😀 Ζώνη 包 حقيبة", "1", "2400", "12.40") +
                              SaleLine("P2", "Scarf", "3", "1300", "10.00");

std::string Receipt(const std::string& aCountryCode, const std::string& aLines = kTwoLines,
                    const std::string& aCustomer = "<CustomerCountry>CN</CustomerCountry>") {
  return "<Receipt><Type>Sale</Type><Number>R-9</Number><DateTime>2026-12-13T09:00:00</DateTime>"
         "<ExternalReference>INV-9</ExternalReference><CountryCode>" +
         aCountryCode +
         "</CountryCode><StoreCode>ST</StoreCode><TillCode>T1</TillCode><OperatorCode>OP</OperatorCode>"
         "<CustomerName>Li</CustomerName><CustomerSurname>Wei</CustomerSurname><CustomerIdNumber>E123</CustomerIdNumber>"
         "<CustomerDateOfBirth>1980-01-31</CustomerDateOfBirth>" +
         aCustomer + "<Lines>" + aLines +
         "</Lines><Taxes><Tax><Type>VAT</Type><Code>2400</Code><Rate>24</Rate></Tax>"
         "<Tax><Type>VAT</Type><Code>1300</Code><Rate>13</Rate></Tax></Taxes>"
         "<Payments><Payment><Type>cash</Type></Payment><Payment><Type>creditcard</Type></Payment>"
         "<Payment><Type>cash</Type></Payment></Payments></Receipt>";
}

class GlobalBluePrint : public GbSandboxSuite<AssistedSandbox> {
 protected:
  static void SetUpTestSuite() {
    GbSandboxSuite<AssistedSandbox>::SetUpTestSuite();
    pictures_ = MakeTempFolder("print-pictures");
    setenv("VRTF_PRINTER_OUTPUT_DIR", pictures_.c_str(), 1);
  }

  void SetUp() override {
    GbSandboxSuite<AssistedSandbox>::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Library().Loaded()) << Library().Error();
    printerFile_ = MakeTempFolder("printer") + "/escpos.bin";
    const CallResult opened = CallOnHostThread("OPEN", GbOpenRequest(Url(), "<FPType>File</FPType><FPAddress>" +
                                                                              printerFile_ + "</FPAddress>"));
    ASSERT_EQ(opened.code, 0) << opened.error;
    handle_ = std::stoi(ElementText(opened.output, "Handle"));
    logFile_.clear();
  }
  void TearDown() override {
    if (handle_ > 0) CallOnHostThread("CLOSE", GbHandleRequest(handle_));
    GbSandboxSuite<AssistedSandbox>::TearDown();
  }

  // Kept loaded for the whole program: the window's UI thread belongs to this copy.
  static LoadedLibrary& Library() {
    static LoadedLibrary library;
    library.Keep();
    return library;
  }
  // Every call runs on a thread of its own, as hosts that keep their UI thread free do.
  static CallResult CallOnHostThread(const char* aExport, const std::string& aRequest) {
    CallResult result;
    std::thread host([&] { result = Library()[aExport](aRequest); });
    host.join();
    return result;
  }
  CallResult Print(const std::string& aReceipt) {
    CallResult result = CallOnHostThread("PRINT", GbHandleRequest(handle_, aReceipt));
    if (logFile_.empty()) logFile_ = ElementText(result.output, "LogFileName");
    return result;
  }
  // The device log is written in the background: wait for the text to arrive.
  bool LogHolds(const std::string& aText) const { return WaitForFileContaining(logFile_, aText); }
  std::string DeviceLog() const { return ReadFile(logFile_); }
  // The bodies of the recorded requests to aPath, oldest first.
  static std::vector<std::string> Bodies(const std::string& aPath) {
    std::vector<std::string> bodies;
    for (const auto& request : Sandbox().Requests())
      if (request["path"] == aPath) bodies.push_back(request["body"]);
    return bodies;
  }

#ifdef VRTF_FISCAL_PROCESSOR
  // Opens a device with the reference fiscal processor and writes its settings file, naming
  // aDatabase, to the current folder (the caller's own); the handle.
  int OpenFiscalDevice(const OdbcTestDatabase& aDatabase, const std::string& aParameters) {
    std::ofstream(kFiscalDatabaseSettingsFile) << "[Fiscal]\r\nODBCConnectionString=" << aDatabase.ConnectionString()
                                               << "\r\n";
    const CallResult opened = CallOnHostThread(
        "OPEN", GbOpenRequest(Url(), "<FPType>File</FPType><FPAddress>" + printerFile_ + "</FPAddress><FPProcessor>" +
                                         VRTF_FISCAL_PROCESSOR + "</FPProcessor>" + aParameters));
    EXPECT_EQ(opened.code, 0) << opened.error;
    return std::stoi(ElementText(opened.output, "Handle"));
  }
#endif

  static inline std::string pictures_;
  std::string printerFile_;
  std::string logFile_;
  int handle_ = 0;
};

TEST_F(GlobalBluePrint, IssuesAFormWithTheExactFormPostAndFillsTheResult) {
  const CallResult result = Print(Receipt("IT"));
  ASSERT_EQ(result.code, 0) << result.output << result.error;

  const std::vector<std::string> posts = Bodies("/ui/integra");
  ASSERT_EQ(posts.size(), 1u);
  const auto fields = DecodeFormFields(posts[0]);
  const std::vector<std::string> names = {"sessiontoken", "action", "application", "language", "shellmode",
                                          "issuemodel", "refreshshopdetails", "version"};
  ASSERT_EQ(fields.size(), names.size()) << posts[0];
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fields[i].first, names[i]);
  EXPECT_EQ(fields[0].second.size(), 32u);  // the sandbox's token
  EXPECT_EQ(fields[1].second, "issue");
  EXPECT_EQ(fields[2].second, "integra");
  EXPECT_EQ(fields[3].second, "");  // the opening request names no language
  EXPECT_EQ(fields[4].second, "true");
  EXPECT_EQ(fields[6].second, "true");
  EXPECT_EQ(fields[7].second, "1.0");

  const ordered_json model = ordered_json::parse(fields[5].second);
  const ordered_json expected = ordered_json::parse(R"({
    "traveller":{"address":{"street":"","state":"","city":"","zip":""},
      "travelDocument":{"documentType":"Passport","documentNumber":"E123","documentCountry":{"numericCode":156}},
      "firstName":"Li","lastName":"Wei","countryOfResidence":{"numericCode":156},"dateOfBirth":"1980-01-31",
      "nationality":{"icaoCode":"CHN"}},
    "shop":{"deskID":"D1","shopID":"S1","shopAssistant":"OP"},
    "purchase":{"receipts":[{"receiptNumber":"R-9","receiptDate":"2026-12-13",
      "totalAmount":{"grossAmount":22.4,"netAmount":18.85,"vatAmount":3.55},
      "totalsPerVat":[{"vatRate":24.0,"totalAmount":{"grossAmount":12.4,"netAmount":10.0,"vatAmount":2.4}},
                      {"vatRate":13.0,"totalAmount":{"grossAmount":10.0,"netAmount":8.85,"vatAmount":1.15}}],
      "purchaseItems":[
        {"vatRate":24.0,"quantity":1.0,"goodDescription":"Bag     Ζώνη 包 حقيبة","goodCategory":"",
         "measurementUnit":"pz","productCode":"P1","amount":{"grossAmount":12.4,"netAmount":10.0,"vatAmount":2.4},
         "unitAmount":{"grossAmount":12.4,"netAmount":10.0,"vatAmount":2.4}},
        {"vatRate":13.0,"quantity":3.0,"goodDescription":"Scarf","goodCategory":"","measurementUnit":"pz",
         "productCode":"P2","amount":{"grossAmount":10.0,"netAmount":8.85,"vatAmount":1.15},
         "unitAmount":{"grossAmount":3.33,"netAmount":2.95,"vatAmount":0.38}}],
      "till":"T1","storeCode":"ST"}],
      "purchasePaymentMethod":["Cash","Credit"]},
    "shopInvoiceNumber":"INV-9","externalDocumentReference":"R-9","senderId":"MXR-Version 2.04 - 10/03/2026",
    "issuingWorkflow":"issue"})");
  ASSERT_EQ(model.size(), expected.size());
  auto actualMember = model.begin();
  for (auto member = expected.begin(); member != expected.end(); ++member, ++actualMember) {
    EXPECT_EQ(actualMember.key(), member.key());
    EXPECT_EQ(actualMember.value(), member.value()) << member.key();
  }
  // The number forms as sent: money shortest with ".0", the net amounts of the lines likewise.
  EXPECT_NE(fields[5].second.find(R"("amount":{"grossAmount":12.4,"netAmount":10.0,"vatAmount":2.4})"),
            std::string::npos);

  // The result: the issued form's numbers and the traveller as the page confirmed it.
  const std::string voucherNumber = ElementText(result.output, "VoucherNumber");
  ASSERT_EQ(voucherNumber.size(), 12u) << result.output;
  EXPECT_EQ(std::stoll(ElementText(result.output, "TransactionID")), std::stoll(voucherNumber) - 400000000000);
  struct Field { const char *tag, *value; };
  for (const Field& f : {Field{"CustomerName", "Li"}, Field{"CustomerSurname", "Wei"},
                         Field{"CustomerAddress", "1 Sandbox Road"}, Field{"CustomerZipCode", "100000"},
                         Field{"CustomerCity", "Beijing"}, Field{"CustomerProvince", ""}, Field{"CustomerCountry", "CHN"},
                         Field{"CustomerDateOfBirth", "1980-01-31"}, Field{"CustomerEmail", "traveller@example.com"},
                         Field{"CustomerMobileNumber", "+8613800000000"}, Field{"CustomerIdType", "passport"},
                         Field{"CustomerIdNumber", "E123"}, Field{"CustomerIdCountry", "CHN"},
                         Field{"ReceiptNumber", ""}, Field{"InvoiceNumber", ""}, Field{"Error", "False"},
                         Field{"ErrorText", ""}}) {
    EXPECT_EQ(ElementText(result.output, f.tag), f.value) << f.tag;
  }
  // The voucher went to the printer: its lines reached the printer manager.
  EXPECT_TRUE(LogHolds("Form:      " + voucherNumber));
  EXPECT_GT(std::filesystem::file_size(printerFile_), 0u);
  // The form's session token never reaches the log.
  EXPECT_TRUE(LogHolds("\nsessiontoken=***&action=issue"));
  EXPECT_EQ(DeviceLog().find(fields[0].second), std::string::npos);
}

TEST_F(GlobalBluePrint, AnIssuedFormCanBeReprintedAndVoided) {
  const CallResult issued = Print(Receipt("IT"));
  ASSERT_EQ(issued.code, 0) << issued.error;
  const std::string number = ElementText(issued.output, "VoucherNumber");
  const auto original = [&](const std::string& aType) {
    return GbHandleRequest(handle_, "<Receipt><Type>" + aType + "</Type><ExternalReference>CN-1</ExternalReference>"
                                    "<TotalAmount>22.40</TotalAmount><References><OriginalReceipt><ReceiptNumber>" +
                                        number + "</ReceiptNumber></OriginalReceipt></References>"
                                    "<Lines/><Taxes/><Payments/></Receipt>");
  };
  for (const char* operation : {"REPRINT", "VOID"}) {
    const CallResult result = CallOnHostThread(operation, original(std::string(operation) == "VOID" ? "Refund" : "Sale"));
    EXPECT_EQ(result.code, 0) << operation << ": " << result.error;
    EXPECT_EQ(ElementText(result.output, "VoucherNumber"), number) << operation;
  }
}

TEST_F(GlobalBluePrint, EveryIssueStartsWithAFreshToken) {
  const auto tokenRequests = [] { return Bodies(kGbTokenPath).size(); };
  const size_t afterOpen = tokenRequests();
  Sandbox().SetScenario({{"kind", "web-app-error"}, {"message", "Closed"}});
  EXPECT_EQ(Print(Receipt("IT")).code, -1);
  EXPECT_EQ(Print(Receipt("IT")).code, 0);
  // OPEN's token served the first issue; the failed issue still emptied it.
  EXPECT_EQ(tokenRequests(), afterOpen + 1);
  const std::vector<std::string> posts = Bodies("/ui/integra");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(DecodeFormFields(posts[0])[0].second, DecodeFormFields(posts[1])[0].second);
}

TEST_F(GlobalBluePrint, AbortsAndErrorsEndWithTheWindowsText) {
  struct Case {
    ordered_json scenario;
    std::string errorText;
  };
  for (const Case& c : {
           Case{{{"kind", "web-app-error"}, {"message", "Shop suspended"}}, "Shop suspended"},
           Case{{{"kind", "action-error"}, {"message", "Passport expired"}}, "Passport expired"},
           Case{{{"kind", "pdf-print-without-data"}}, "OPS! Data not found"},
       }) {
    Sandbox().SetScenario(c.scenario);
    const CallResult result = Print(Receipt("IT"));
    EXPECT_EQ(result.code, -1) << c.scenario.dump();
    EXPECT_EQ(result.error, c.errorText);
    EXPECT_EQ(ElementText(result.output, "Error"), "True");
    EXPECT_EQ(ElementText(result.output, "ErrorText"), c.errorText);
    EXPECT_EQ(ElementText(result.output, "VoucherNumber"), "");
    EXPECT_TRUE(LogHolds(" - ERROR - Read:" + c.errorText)) << c.errorText;
  }
  // The token request fails: the issue goes on without a token and the web application refuses it.
  Sandbox().SetScenario({{"kind", "server-error"}, {"path", "RequestSessionToken"}});
  const CallResult noToken = Print(Receipt("IT"));
  EXPECT_EQ(noToken.error, "The session token is missing, unknown or expired");
}

TEST_F(GlobalBluePrint, VoucherKindsAndABirthDateThatIsNoDate) {
  struct Case {
    ordered_json scenario;
    std::string logged;  // a text the device log must then hold
  };
  for (const Case& c : {
           // ISO-8859-7 bytes come back as Greek text in the printed voucher.
           Case{{{"kind", "voucher-charset"}}, "Επιστροφή ΦΠΑ"},
       }) {
    Sandbox().SetScenario(c.scenario);
    const CallResult result = Print(Receipt("IT"));
    EXPECT_EQ(result.code, 0) << c.scenario.dump() << result.output;
    EXPECT_EQ(ElementText(result.output, "CustomerDateOfBirth"), "1980-01-31");
    EXPECT_TRUE(LogHolds(c.logged)) << c.logged;
  }

  // A PDF voucher is saved and opened with the desktop's viewer (here a stand-in that notes it).
  const std::string bin = MakeTempFolder("viewer");
  const std::string opened = bin + "/opened.txt";
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" > " << opened << "\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  Sandbox().SetScenario({{"kind", "pdf-voucher"}});
  const CallResult pdf = Print(Receipt("IT"));
  const std::string voucherNumber = ElementText(pdf.output, "VoucherNumber");
  EXPECT_EQ(pdf.code, 0) << pdf.output;
  EXPECT_TRUE(WaitForFileContaining(opened, "TFGB_" + voucherNumber + ".pdf"));
  setenv("PATH", path.c_str(), 1);
}

// The page reports the issued form with a date of birth that is no date: the form exists at the
// service, so the call ends at once with its numbers, Error True and the reason.
TEST_F(GlobalBluePrint, AnIssuedFormWithABirthDateThatIsNoDateEndsTheCallWithItsNumbers) {
  Sandbox().SetScenario({{"kind", "invalid-birth-date"}});
  const CallResult result = Print(Receipt("IT"));
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(ElementText(result.output, "Error"), "True");
  const std::string voucherNumber = ElementText(result.output, "VoucherNumber");
  const std::string transaction = ElementText(result.output, "TransactionID");
  ASSERT_EQ(voucherNumber.size(), 12u) << result.output;
  EXPECT_EQ(std::stoll(transaction), std::stoll(voucherNumber) - 400000000000);
  EXPECT_EQ(result.error, "The issued form " + voucherNumber + " (transaction " + transaction +
                              ") could not be read: Date Format invalid: [1980-02-31]");
  EXPECT_TRUE(LogHolds("ReceiveEvent FATAL Exception"));
}

TEST_F(GlobalBluePrint, FormIssuedButNotPrintedKeepsItsNumbers) {
  // A character set the driver cannot read: the form exists, the voucher is not printed.
  Sandbox().SetScenario({{"kind", "voucher-charset"}, {"message", "windows-1252"}});
  const CallResult result = Print(Receipt("IT"));
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.error, UnreadableVoucherCharsetMessage("windows-1252"));
  const std::string voucherNumber = ElementText(result.output, "VoucherNumber");
  EXPECT_EQ(voucherNumber.size(), 12u) << result.output;
  EXPECT_NE(ElementText(result.output, "TransactionID"), "");
  EXPECT_EQ(ElementText(result.output, "CustomerName"), "Li");
  EXPECT_TRUE(LogHolds(" - ERROR - Print:Form " + voucherNumber));
}

// A host whose folder holds the driver but no printer manager: the form is issued, then printing
// fails. The host still learns the form's numbers, so it can reprint or void it.
TEST_F(GlobalBluePrint, PrinterManagerMissingAfterTheFormWasIssued) {
  const std::string folder = MakeTempFolder("lonely-host");
  std::filesystem::copy_file(VRTF_HOST_PATH, folder + "/taxfree-host");
  std::filesystem::copy_file(VRTF_LIBRARY_PATH, folder + "/libVRTF_GLOBALBLUE_20.so");
  std::ofstream(folder + "/open.xml") << GbOpenRequest(Url(), "<FPType>File</FPType><FPAddress>" + printerFile_ +
                                                                   "</FPAddress>");
  std::ofstream(folder + "/print.xml") << "<TaxFree><Handle>{{HANDLE}}</Handle><Parameters/>" + Receipt("IT") +
                                              "</TaxFree>";
  const std::string command = "cd '" + folder + "' && VRTF_LOG_DIR='" + folder +
                              "/logs' ./taxfree-host --library ./libVRTF_GLOBALBLUE_20.so OPEN open.xml PRINT print.xml"
                              " > out.txt 2>&1";
  EXPECT_NE(std::system(command.c_str()), 0);
  const std::string out = ReadFile(folder + "/out.txt");
  const std::string print = out.substr(out.find("=== PRINT"));
  EXPECT_EQ(ElementText(print, "VoucherNumber").size(), 12u) << print;
  EXPECT_NE(ElementText(print, "TransactionID"), "") << print;
  EXPECT_EQ(ElementText(print, "Error"), "True");
  EXPECT_NE(ElementText(print, "ErrorText").find("VrReceiptPrinterManager"), std::string::npos) << print;
  EXPECT_NE(print.find("result: -1"), std::string::npos) << print;
}

TEST_F(GlobalBluePrint, GreekReceiptTravelsToTheFiscalSteps) {
  // Kosovo: the page names the document country by its travel-document code.
  const std::string kosovan = "<CustomerCountry>CN</CustomerCountry><CustomerIdCountry>XK</CustomerIdCountry>";
  const CallResult result = Print(Receipt("el", kTwoLines, kosovan));
  ASSERT_EQ(result.code, 0) << result.output << result.error;
  EXPECT_EQ(ElementText(result.output, "CustomerIdCountry"), "XKO");
  // Without a fiscal processor there is no fiscal receipt to take numbers from.
  EXPECT_EQ(ElementText(result.output, "ReceiptNumber"), "");
  EXPECT_EQ(ElementText(result.output, "InvoiceNumber"), "");

#ifdef VRTF_FISCAL_PROCESSOR
  // With the reference fiscal processor and its database: the sale is numbered and the fiscal
  // receipt's numbers come back in the result.
  ScopedCurrentFolder folder;
  OdbcTestDatabase database;
  std::ofstream(kFiscalDatabaseSettingsFile) << "[Fiscal]\r\nODBCConnectionString=" << database.ConnectionString()
                                             << "\r\n";
  const CallResult opened = CallOnHostThread(
      "OPEN", GbOpenRequest(Url(), std::string("<FPType>File</FPType><FPAddress>") + printerFile_ +
                                       "</FPAddress><FPProcessor>" + VRTF_FISCAL_PROCESSOR + "</FPProcessor>"));
  const int fiscalHandle = std::stoi(ElementText(opened.output, "Handle"));
  const auto printGreek = [&] {
    // A fiscal device checks the total against the lines (12.40 + 10.00).
    std::string receipt = Receipt("GR", kTwoLines, kosovan);
    receipt.insert(receipt.find("<Lines>"), "<TotalAmount>22.40</TotalAmount>");
    return CallOnHostThread("PRINT", GbHandleRequest(fiscalHandle, receipt));
  };
  const CallResult fiscal = printGreek();
  EXPECT_EQ(fiscal.code, 0) << fiscal.output << fiscal.error;
  EXPECT_EQ(ElementText(fiscal.output, "ReceiptNumber"), "R-9");
  EXPECT_EQ(ElementText(fiscal.output, "InvoiceNumber"), "000001");

  // The Greek sale's voucher carries its fiscal lines; an Italian sale's after it carries none.
  const auto copiesOf = [&](const std::string& aForm) {  // the PRINTNFR requests logged for that form
    std::vector<std::string> copies;
    for (int tries = 0; tries < 100; ++tries, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      const std::string log = DeviceLog();
      copies.clear();
      size_t last = std::string::npos;
      for (size_t at = log.find(" - PrintOnGeneric:"); at != std::string::npos; at = log.find(" - PrintOnGeneric:", at + 1)) {
        const std::string entry = log.substr(at, log.find(" - PrintOnGeneric", at + 1) - at);
        if (entry.find("<Method>PRINTNFR</Method>") == std::string::npos || entry.find(aForm) == std::string::npos) continue;
        copies.push_back(entry);
        last = at;
      }
      // The job's CLOSE is logged after all its copies.
      if (last != std::string::npos && log.find("<Method>CLOSE</Method>", last) != std::string::npos) break;
    }
    return copies;
  };
  const std::vector<std::string> greekCopies = copiesOf(ElementText(fiscal.output, "VoucherNumber"));
  EXPECT_FALSE(greekCopies.empty());
  for (const std::string& copy : greekCopies) EXPECT_NE(copy.find("FISCAL INVOICE 000001"), std::string::npos);
  const CallResult italian = Print(Receipt("IT"));
  EXPECT_EQ(italian.code, 0) << italian.error;
  const std::vector<std::string> italianCopies = copiesOf(ElementText(italian.output, "VoucherNumber"));
  EXPECT_FALSE(italianCopies.empty());
  for (const std::string& copy : italianCopies) EXPECT_EQ(copy.find("FISCAL INVOICE"), std::string::npos);

  // The processor fails after the form was issued: the result keeps the form's numbers.
  std::filesystem::remove(kFiscalDatabaseSettingsFile);
  const CallResult failed = printGreek();
  EXPECT_EQ(failed.code, -1);
  EXPECT_EQ(failed.error, "Error in opening fiscal processor. Cannot reach the fiscal database: no settings file "
                          "vrFP_GRTAVIKO_10.ini in the current folder");
  EXPECT_EQ(ElementText(failed.output, "VoucherNumber").size(), 12u) << failed.output;
  EXPECT_EQ(ElementText(failed.output, "CustomerIdCountry"), "XKO");

  // Another writer holds the database: PRINT gives up after TimeoutSeconds, not minutes, and
  // still returns the issued form's numbers.
  std::ofstream(kFiscalDatabaseSettingsFile) << "ODBCConnectionString=" << database.ConnectionString()
                                             << "\r\nTimeoutSeconds=1\r\n";
  {
    auto writer = database.Hold("BEGIN IMMEDIATE");
    const CallResult busy = printGreek();
    EXPECT_EQ(busy.code, -1);
    EXPECT_EQ(busy.error, "Error in processing receipt by fiscal processor. The fiscal database was busy for 1 s");
    EXPECT_EQ(ElementText(busy.output, "VoucherNumber").size(), 12u) << busy.output;
  }
  CallOnHostThread("CLOSE", GbHandleRequest(fiscalHandle));
#endif
}

// Every file the session wrote, searched for each text, plainly and in the hex form of HexLog.
void ExpectNoLogHolds(const std::vector<std::string>& aTexts) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(LogRoot())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string log = ReadFile(entry.path().string());
    for (const std::string& text : aTexts) {
      EXPECT_EQ(log.find(text), std::string::npos) << text << " in " << entry.path();
      EXPECT_EQ(log.find(kIOHandler::StringToHex(text)), std::string::npos) << text << " in " << entry.path();
    }
  }
  EXPECT_GT(files, 0u);
}

// The traveller's document number, birth date, address, e-mail and phone travel from the receipt
// to the page and back into the result, and are masked in every log entry: the form post, the
// page's messages (the issued form's among them).
TEST_F(GlobalBluePrint, TheTravellersPersonalDataReachesNoLog) {
  const std::string customer =
      "<CustomerCountry>CN</CustomerCountry><CustomerAddress>12 Quiet Lane</CustomerAddress>"
      "<CustomerZipCode>ZX-991</CustomerZipCode><CustomerCity>Quietville</CustomerCity>";
  const std::string receipt = ReplaceAll(ReplaceAll(Receipt("IT", kTwoLines, customer), "E123", "PX7710293"),
                                         "1980-01-31", "1977-07-17");
  const CallResult result = Print(receipt);
  ASSERT_EQ(result.code, 0) << result.output << result.error;
  struct Field { const char *tag, *value; };
  for (const Field& f : {Field{"CustomerIdNumber", "PX7710293"}, Field{"CustomerDateOfBirth", "1977-07-17"},
                         Field{"CustomerAddress", "12 Quiet Lane"}, Field{"CustomerZipCode", "ZX-991"},
                         Field{"CustomerCity", "Quietville"}, Field{"CustomerEmail", "traveller@example.com"},
                         Field{"CustomerMobileNumber", "+8613800000000"}, Field{"CustomerName", "Li"}})
    EXPECT_EQ(ElementText(result.output, f.tag), f.value) << f.tag;
  const std::string voucherNumber = ElementText(result.output, "VoucherNumber");
  ASSERT_TRUE(LogHolds("<Method>CLOSE</Method>"));
  // The issued form's message is logged, its personal members masked and the rest as it came.
  EXPECT_TRUE(LogHolds(R"(\"passportnumber\":\"***\")")) << DeviceLog();
  EXPECT_TRUE(LogHolds(R"(\"firstname\":\"Li\")"));
  EXPECT_TRUE(LogHolds(R"(\"numericDocIdentifier\":\")" + voucherNumber));
  EXPECT_TRUE(LogHolds("issuemodel=%7B%22traveller%22%3A%7B%22address%22%3A%7B%22street%22%3A%22***%22"));
  ExpectNoLogHolds({"PX7710293", "1977-07-17", "Quiet", "ZX-991", "traveller@example.com", "8613800000000"});
}

#ifdef VRTF_FISCAL_PROCESSOR
// A Greek sale printed through the fiscal processor: its API key and the printer's password reach
// their libraries and no log.
TEST_F(GlobalBluePrint, TheFiscalApiKeyAndThePrinterPasswordReachNoLog) {
  ScopedCurrentFolder folder;
  OdbcTestDatabase database;
  const int fiscalHandle = OpenFiscalDevice(database, "<FPUser>till</FPUser><FPPassword>pm-Pass-0815</FPPassword>"
                                                      "<FPApiKey>api-Key-4711</FPApiKey><HexLog>true</HexLog>");
  std::string receipt = Receipt("GR");
  receipt.insert(receipt.find("<Lines>"), "<TotalAmount>22.40</TotalAmount>");  // a sale the processor accepts
  const CallResult fiscal = CallOnHostThread("PRINT", GbHandleRequest(fiscalHandle, receipt));
  EXPECT_EQ(fiscal.code, 0) << fiscal.output << fiscal.error;
  EXPECT_EQ(ElementText(fiscal.output, "InvoiceNumber"), "000001");
  const std::string log = ElementText(fiscal.output, "LogFileName");
  CallOnHostThread("CLOSE", GbHandleRequest(fiscalHandle));
  const std::string text = ReadFile(log);
  EXPECT_NE(text.find("<ApiKey>***</ApiKey>"), std::string::npos) << text;
  EXPECT_NE(text.find("<User>till</User><Password>***</Password>"), std::string::npos);
  ExpectNoLogHolds({"pm-Pass-0815", "api-Key-4711"});
}
#endif

TEST_F(GlobalBluePrint, BadReceipts) {
  // No sale lines: refused before any window opens.
  const CallResult empty = Print(Receipt("IT", "<vouchersale><Price>5</Price></vouchersale>"));
  EXPECT_EQ(empty.code, -1);
  EXPECT_EQ(empty.error, "The receipt has no sale lines to issue a tax-free form for");
  for (const std::string& path : Paths()) EXPECT_FALSE(path.starts_with("/ui")) << path;

  // A thousand lines with every kind of text in their descriptions.
  std::string lines;
  for (int i = 0; i < 1000; ++i)
    lines += SaleLine(std::string("C").append(std::to_string(i)), "Ünïcødé ™ 😀 &amp; \"q\" 'a' &lt;b&gt; Ελληνικά Русский 日本語 עברית हिन्दी", "1",
                      i % 2 ? "2400" : "1300", "1.99");
  const CallResult large = Print(Receipt("IT", lines));
  ASSERT_EQ(large.code, 0) << large.error;
  const ordered_json model = ordered_json::parse(DecodeFormFields(Bodies("/ui/integra").back())[5].second);
  const ordered_json& items = model["purchase"]["receipts"][0]["purchaseItems"];
  ASSERT_EQ(items.size(), 1000u);
  EXPECT_EQ(items[999]["goodDescription"], "Ünïcødé     & \"q\" 'a' <b> Ελληνικά Русский 日本語 עברית हिन्दी");
  EXPECT_EQ(model["purchase"]["receipts"][0]["totalAmount"]["grossAmount"], 1990.0);
}

}  // namespace
}  // namespace vrtf::test
