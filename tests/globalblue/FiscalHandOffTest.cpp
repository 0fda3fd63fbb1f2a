/*
 * Tests RunFiscalProcessorHandOff. It loads a processor library by path, logs and sends an OPEN
 * request, then logs and sends a PROCESSRECEIPT request that carries the OPEN handle and the
 * serialized receipt. It reads InvoiceNumber and InvoiceDateTime from the reply and looks the
 * fiscal receipt up in the fiscal database. The scripted plugin's exports set its next results
 * (fp_script), return the requests it received (fp_request) and count calls (fp_calls). Because
 * loaded libraries stay in gLoadedLibraries across tests, SetUp rescripts the plugin each time.
 * The last test covers FiscalReceiptValue.
 */
#include "globalblue/FiscalHandOff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "dbproxy/OdbcTestDatabase.h"
#include "globalblue/FiscalDatabase.h"
#include "globalblue/GlobalBlueState.h"
#include "platform/FileSystem.h"
#include "receipt/Receipt.h"
#include "support/CurrentFolder.h"

namespace vrtf {
namespace {

using ScriptExport = void (*)(int16_t, int32_t, const char16_t*, int16_t, const char16_t*, const char16_t*);
using RequestExport = const char16_t* (*)(int);
using CallsExport = int (*)(int);

constexpr const char16_t* kGoodReply =
    u"<Reply><Receipt><InvoiceNumber>A-77</InvoiceNumber><InvoiceDateTime>2024-03-05T14:07:09.123</InvoiceDateTime>"
    u"</Receipt></Reply>";

std::string Plugin(const std::string& aStem) { return std::string(VRTF_TEST_PLUGIN_DIR) + "/" + aStem; }

struct LogEntry {
  tVR_MessageType type;
  std::string title, message;
};

class FiscalHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loads the plugin only if it is not loaded yet, so its state carries over between tests until
    // Script resets it.
    LoadLibraryOnce(Plugin("fp_scripted") + ".dll");
    Script(0, 41, nullptr, 0, kGoodReply, nullptr);
    fReceipt.ReceiptNumber = "R-1";
    fReceipt.CustomerName = "O'Neil & Sons";
    fReceipt.TotalAmount = Currency::Parse("120.5");
  }

  static const platform::DynamicLibrary& Scripted() { return gLoadedLibraries().at(Plugin("fp_scripted") + ".dll"); }
  static void Script(int16_t aOpenResult, int32_t aHandle, const char16_t* aOpenError, int16_t aProcessResult,
                     const char16_t* aReply, const char16_t* aProcessError) {
    // Casts the looked-up export to the ScriptExport signature; its arguments are the plugin's
    // next results.
    reinterpret_cast<ScriptExport>(Scripted().Symbol("fp_script"))(aOpenResult, aHandle, aOpenError, aProcessResult,
                                                                    aReply, aProcessError);
  }
  // aWhich 0 gives the last OPEN request and 1 the last PROCESSRECEIPT request. A null text gives
  // "(none)".
  static std::string Request(int aWhich) {
    const char16_t* text = reinterpret_cast<RequestExport>(Scripted().Symbol("fp_request"))(aWhich);
    // The length comes from vrtf_bstr_len, not from a scan for a terminator.
    return text ? Utf16ToUtf8(std::u16string_view(text, vrtf_bstr_len(const_cast<BSTR>(text)))) : "(none)";
  }
  static int Calls(int aWhich) { return reinterpret_cast<CallsExport>(Scripted().Symbol("fp_calls"))(aWhich); }

  static FiscalProcessorSettings Settings(const std::string& aProcessor) {
    return FiscalProcessorSettings{"shop-7", aProcessor, "key&1", "1"};
  }
  // The fiscal receipt that the hand-off found.
  std::string HandOff(const std::string& aProcessor) {
    // Returns the fiscal receipt text. It is "" when there is no processor or when the lookup
    // finds nothing.
    return RunFiscalProcessorHandOff(Settings(aProcessor), fReceipt,
                                     [this](tVR_MessageType aType, const std::string& aTitle, const std::string& aMessage) {
                                       fLog.push_back({aType, aTitle, aMessage});
                                     });
  }
  // Turns a VrError into its message; "(no error)" means the hand-off returned normally.
  std::string HandOffError(const std::string& aProcessor) {
    try {
      HandOff(aProcessor);
    } catch (const VrError& e) {
      return e.what();
    }
    return "(no error)";
  }
  // Only the titles, in log order, for checking which steps ran.
  std::vector<std::string> LogTitles() const {
    std::vector<std::string> titles;
    for (const LogEntry& entry : fLog) titles.push_back(entry.title);
    return titles;
  }

  // The hand-off's database lookup reads its settings file from the current folder: none here.
  test::ScopedCurrentFolder fFolder;
  kReceipt fReceipt;
  std::vector<LogEntry> fLog;
};

// An empty processor returns before any library is loaded or any line is logged.
TEST_F(FiscalHandOffTest, WithoutProcessorNothingIsLoadedOrLogged) {
  size_t loaded = gLoadedLibraries().size();
  EXPECT_EQ(HandOff(""), "");
  EXPECT_TRUE(fLog.empty());
  EXPECT_EQ(gLoadedLibraries().size(), loaded);
}

TEST_F(FiscalHandOffTest, SendsExactRequestsAndLogsThemWithTheReply) {
  const std::string processor = Plugin("fp_scripted");
  EXPECT_EQ(HandOff(processor), "");

  // Both requests share this head. Driver and Processor both carry the processor path, Connection
  // is empty, and the parameters are escaped as XML text.
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ReceiptPrinterManager Version=\"1.0\"><Driver>" +
                           processor + "</Driver><LogId>shop-7</LogId><Connection/><Parameters><Processor>" +
                           processor + "</Processor><ApiKey>key&amp;1</ApiKey><Test>1</Test></Parameters>";
  const std::string open = head + "<Method>OPEN</Method></ReceiptPrinterManager>";
  pugi::xml_document receipt;
  ParseXmlDocument(fReceipt.Serialize(), receipt);
  // PROCESSRECEIPT adds the handle OPEN returned and embeds the receipt's document element, so the
  // receipt's own XML declaration is left out.
  const std::string process = head + "<Handle>41</Handle><Method>PROCESSRECEIPT</Method>" +
                              XmlToString(receipt.document_element()) + "</ReceiptPrinterManager>";
  EXPECT_EQ(Request(0), open);
  EXPECT_EQ(Request(1), process);

  ASSERT_EQ(LogTitles(), (std::vector<std::string>{"FP OpenProcessor Request", "FP ProcessReceipt Request",
                                                   "FP ProcessReceipt Response", "Fiscal Receipt"}));
  // The OPEN request is logged as it is. The PROCESSRECEIPT request and the reply are each logged
  // after a leading CR LF.
  EXPECT_EQ(fLog[0].message, open);
  EXPECT_EQ(fLog[1].message, "\r\n" + process);
  EXPECT_EQ(fLog[2].message, "\r\n" + Utf16ToUtf8(kGoodReply));
  for (int i : {0, 1, 2}) EXPECT_EQ(fLog[i].type, tVR_MessageType::let_info);
  // No settings file here: the lookup finds nothing, and the log says why.
  EXPECT_EQ(fLog[3].type, tVR_MessageType::let_error);
  // A lookup that finds nothing is logged as an error and the hand-off still returns "". Printing
  // continues without fiscal lines.
  EXPECT_EQ(fLog[3].message, "No fiscal receipt for invoice A-77: no settings file vrFP_GRTAVIKO_10.ini in the current "
                             "folder; the voucher is printed without fiscal lines");
}

// Two hand-offs load the library once, but each one calls OPEN and PROCESSRECEIPT again, so no
// handle is kept between hand-offs.
TEST_F(FiscalHandOffTest, LibraryIsLoadedOnceAndOpenedForEveryHandOff) {
  const std::string processor = Plugin("fp_scripted");
  size_t loaded = gLoadedLibraries().size();
  EXPECT_EQ(HandOff(processor), "");
  EXPECT_EQ(HandOff(processor), "");
  EXPECT_EQ(gLoadedLibraries().size(), loaded);
  EXPECT_EQ(Calls(0), 2);
  EXPECT_EQ(Calls(1), 2);
}

TEST_F(FiscalHandOffTest, MissingLibraryOrExportsNameTheFile) {
  // The load fails before the OPEN request is built, so nothing is logged.
  EXPECT_EQ(HandOffError("NoSuchProcessor"), "Unable to Load Library NoSuchProcessor.dll");
  EXPECT_TRUE(fLog.empty());

  // The OPEN request is logged before its export is looked for.
  const std::string noOpen = Plugin("fp_no_open");
  EXPECT_EQ(HandOffError(noOpen), "Unable to find method OPEN in " + noOpen + ".dll");
  EXPECT_EQ(LogTitles(), std::vector<std::string>{"FP OpenProcessor Request"});

  fLog.clear();
  const std::string noProcess = Plugin("fp_no_processreceipt");
  // PROCESSRECEIPT is logged before its export is looked for, so two lines precede the error.
  EXPECT_EQ(HandOffError(noProcess), "Unable to find method PROCESSRECEIPT in " + noProcess + ".dll");
  EXPECT_EQ(LogTitles(), (std::vector<std::string>{"FP OpenProcessor Request", "FP ProcessReceipt Request"}));
}

// Each case scripts open, process and reply results and expects one message. A failed open with no
// error text ends at ". ". A null reply parses as an empty document, at offset 0. An empty
// InvoiceDateTime counts as missing. An unparseable time is raised by the date parser.
TEST_F(FiscalHandOffTest, ProcessorFailuresAndUnusableRepliesAreRaised) {
  struct Case {
    int16_t openResult;
    const char16_t* openError;
    int16_t processResult;
    const char16_t* reply;
    const char16_t* processError;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {-1, u"No paper", 0, kGoodReply, nullptr, "Error in opening fiscal processor. No paper"},
      {-1, nullptr, 0, kGoodReply, nullptr, "Error in opening fiscal processor. "},
      {0, nullptr, -1, nullptr, u"Jammed", "Error in processing receipt by fiscal processor. Jammed"},
      {0, nullptr, 0, u"InvoiceNumber=7", nullptr,
       "The fiscal processor's reply is not an XML document: XML parse error: No document element found at offset 15"},
      {0, nullptr, 0, nullptr, nullptr,
       "The fiscal processor's reply is not an XML document: XML parse error: No document element found at offset 0"},
      {0, nullptr, 0, u"<Reply><Invoice/></Reply>", nullptr, "The fiscal processor's reply has no Receipt element"},
      {0, nullptr, 0, u"<Reply><Receipt><InvoiceDateTime>2024-03-05T14:07:09</InvoiceDateTime></Receipt></Reply>",
       nullptr, "The fiscal processor's reply has no InvoiceNumber in its Receipt element"},
      {0, nullptr, 0, u"<Reply><Receipt><InvoiceNumber>7</InvoiceNumber><InvoiceDateTime/></Receipt></Reply>",
       nullptr, "The fiscal processor's reply has no InvoiceDateTime in its Receipt element"},
      {0, nullptr, 0,
       u"<Reply><Receipt><InvoiceNumber>7</InvoiceNumber><InvoiceDateTime>yesterday</InvoiceDateTime></Receipt></Reply>",
       nullptr, "DateTime Format invalid: [yesterday]"},
  };
  for (const Case& c : cases) {
    // Handle 1 here. The script stays in effect until the next call or the next SetUp.
    Script(c.openResult, 1, c.openError, c.processResult, c.reply, c.processError);
    EXPECT_EQ(HandOffError(Plugin("fp_scripted")), c.expected);
  }
}

TEST_F(FiscalHandOffTest, LooksTheFiscalReceiptUpByTheRepliedInvoice) {
  test::OdbcTestDatabase database;
  // Points the lookup at this test's database through the settings file in the scratch folder.
  ASSERT_TRUE(platform::WriteWholeFile(kFiscalDatabaseSettingsFile,
                                       "ODBCConnectionString=" + database.ConnectionString() + "\n"));
  database.AddReceipt("A-77", "2024-03-05T14:07:09.123",
                      "<Fiscal><Receipt><Number>R-1</Number><InvoiceNumber>A-77</InvoiceNumber></Receipt></Fiscal>");
  // The reply's invoice and time match the stored row, so the hand-off returns its fiscal XML and
  // FiscalReceiptValue reads the invoice back.
  EXPECT_EQ(FiscalReceiptValue(HandOff(Plugin("fp_scripted")), "InvoiceNumber"), "A-77");

  // A failing lookup ends the hand-off.
  database.Run("drop table Receipts");
  // A lookup that throws ends the hand-off with that error, unlike a missing receipt, which is
  // only logged.
  EXPECT_NE(HandOffError(Plugin("fp_scripted")).find("no such table"), std::string::npos);
}

TEST_F(FiscalHandOffTest, InvoiceTimeWithoutMillisecondsIsAccepted) {
  Script(0, 1, nullptr, 0,
         u"<Reply><Receipt><InvoiceNumber>7</InvoiceNumber><InvoiceDateTime>2024-03-05T14:07:09</InvoiceDateTime>"
         u"</Receipt></Reply>",
         nullptr);
  // A second-precision time parses. There are no settings here, so the lookup finds nothing and ""
  // comes back without an error.
  EXPECT_EQ(HandOff(Plugin("fp_scripted")), "");
}

// Reads a child of the Receipt element directly below the document element. An empty text, no
// element, another element, a missing child or an empty name gives "". Broken XML, or a child
// holding an element instead of text, throws.
TEST(FiscalReceiptValueTest, ReadsChildrenOfTheReceiptBelowTheDocumentElement) {
  struct Case {
    std::string xml, name, expected;
  };
  const std::vector<Case> cases = {
      {"<Fiscal><Receipt><Number>12</Number><InvoiceNumber>A-7</InvoiceNumber></Receipt></Fiscal>", "InvoiceNumber",
       "A-7"},
      {"<Fiscal><Receipt><Number>12</Number></Receipt></Fiscal>", "Number", "12"},
      {"", "Number", ""},
      {"<?xml version=\"1.0\"?><!-- nothing -->", "Number", ""},
      {"<Fiscal><Other><Number>12</Number></Other></Fiscal>", "Number", ""},
      {"<Fiscal><Receipt><Number>12</Number></Receipt></Fiscal>", "InvoiceNumber", ""},
      {"<Fiscal><Receipt><Number>12</Number></Receipt></Fiscal>", "", ""},
      // The document element itself is not the Receipt looked for.
      {"<Receipt><Number>12</Number></Receipt>", "Number", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FiscalReceiptValue(c.xml, c.name), c.expected) << c.xml << " / " << c.name;
  }
  EXPECT_THROW(FiscalReceiptValue("<Fiscal><Receipt>", "Number"), VrError);
  EXPECT_THROW(FiscalReceiptValue("<Fiscal><Receipt><Number><b>1</b></Number></Receipt></Fiscal>", "Number"), VrError);
}

}  // namespace
}  // namespace vrtf
