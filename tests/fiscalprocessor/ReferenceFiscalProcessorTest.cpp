// The reference fiscal processor library through its C exports, as the driver's hand-off calls it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "dbproxy/OdbcTestDatabase.h"
#include "fiscalprocessor/FiscalProcessorRequests.h"
#include "globalblue/FiscalDatabase.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "receipt/Receipt.h"
#include "support/CurrentFolder.h"

#ifdef VRTF_FISCAL_PROCESSOR

namespace vrtf::test {
namespace {

using tVR_XMLUtils::GetNodeValueAsString;

// The result of one exported call: the returned code (0 on success, -1 on failure in these tests),
// the handle OPEN writes, and the reply and error text in UTF-8.
struct Answer {
  int16_t code = 0;
  int32_t handle = 0;
  std::string reply, error;
};

// Converts a BSTR handed back by the library from UTF-16 to UTF-8 and frees it, so each returned
// BSTR is released once. Its length comes from vrtf_bstr_len, not from a terminator.
std::string Take(BSTR aText) {
  std::string text = Utf16ToUtf8(std::u16string_view(aText, vrtf_bstr_len(aText)));
  vrtf_bstr_free(aText);
  return text;
}

// Each test loads the library, gets a fresh database, and points the library at that database
// through the settings file before any call.
class ReferenceFiscalProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library file name is VRTF_FISCAL_PROCESSOR with ".dll" appended.
    ASSERT_TRUE(fLibrary.Load(std::string(VRTF_FISCAL_PROCESSOR) + ".dll"));
    UseDatabase(fDatabase.ConnectionString());
  }
  void UseDatabase(const std::string& aConnection) const {
    // Overwrites the whole settings file, so any other setting, such as TimeoutSeconds, is
    // dropped; the busy test writes the file itself to keep one.
    ASSERT_TRUE(platform::WriteWholeFile(kFiscalDatabaseSettingsFile, "ODBCConnectionString=" + aConnection + "\n"));
  }

  // Looks up the OPEN export and calls it with the request as a freshly allocated UTF-16 BSTR. The
  // request is freed after the call; the error BSTR the library returns is taken over by Take.
  Answer Open(const std::string& aRequest) {
    auto open = reinterpret_cast<int16_t (*)(BSTR, int32_t*, BSTR*)>(fLibrary.Symbol("OPEN"));
    Answer answer;
    BSTR error = nullptr;
    std::u16string request = Utf8ToUtf16(aRequest);
    BSTR in = vrtf_bstr_alloc_len(request.data(), static_cast<uint32_t>(request.size()));
    answer.code = open(in, &answer.handle, &error);
    vrtf_bstr_free(in);
    answer.error = Take(error);
    return answer;
  }
  // Same as Open for PROCESSRECEIPT, which returns both a reply and an error BSTR, each taken and
  // freed.
  Answer Process(const std::string& aRequest) {
    auto process = reinterpret_cast<int16_t (*)(BSTR, BSTR*, BSTR*)>(fLibrary.Symbol("PROCESSRECEIPT"));
    Answer answer;
    BSTR reply = nullptr, error = nullptr;
    std::u16string request = Utf8ToUtf16(aRequest);
    BSTR in = vrtf_bstr_alloc_len(request.data(), static_cast<uint32_t>(request.size()));
    answer.code = process(in, &reply, &error);
    vrtf_bstr_free(in);
    answer.reply = Take(reply);
    answer.error = Take(error);
    return answer;
  }
  // Returns the handle as decimal text, the form FiscalProcessRequest puts in <Handle>.
  std::string OpenHandle(const std::string& aTest = "0") {
    Answer open = Open(FiscalOpenRequest(aTest));
    EXPECT_EQ(open.code, 0) << open.error;
    return std::to_string(open.handle);
  }

  ScopedCurrentFolder fFolder;
  OdbcTestDatabase fDatabase;
  platform::DynamicLibrary fLibrary;
};

TEST_F(ReferenceFiscalProcessor, NumbersEachSaleAndRecordsItsFiscalReceipt) {
  kReceipt sale;
  FillGreekSale(sale, "R-5");
  // Test is "1" here, which is what puts the "TEST - NO FISCAL VALUE" line in the trailer.
  const std::string handle = OpenHandle("1");

  std::vector<std::string> invoices;
  for (int i = 0; i < 2; ++i) {
    Answer answer = Process(FiscalProcessRequest(handle, sale.Serialize()));
    ASSERT_EQ(answer.code, 0) << answer.error;
    EXPECT_EQ(answer.error, "");
    pugi::xml_document reply;
    ParseXmlDocument(answer.reply, reply);
    pugi::xml_node replied = reply.document_element().child("Receipt");
    invoices.push_back(GetNodeValueAsString(replied, "InvoiceNumber"));
    const std::string time = GetNodeValueAsString(replied, "InvoiceDateTime");
    // The replied time must already be in the form FormatXmlDateTime writes with its second
    // argument true, or the round trip would change it.
    EXPECT_EQ(FormatXmlDateTime(DecodeDateTimeText(time), true), time);

    // The row the driver's lookup finds by the replied number and time.
    tVR_ScaffarinoProxy proxy;
    proxy.ODBCConnectionString = fDatabase.ConnectionString();
    ASSERT_TRUE(proxy.Connect());
    auto row = proxy.CreateDataset("select Receipt from Receipts where ReceiptNumber=? and ReceiptDateTime=?",
                                   {invoices.back(), time});
    ASSERT_FALSE(row->Eof());
    pugi::xml_document fiscal;
    ParseXmlDocument(row->FieldAsString("Receipt"), fiscal);
    pugi::xml_node receipt = fiscal.document_element().child("Receipt");
    EXPECT_EQ(GetNodeValueAsString(receipt, "Number"), "R-5");
    EXPECT_EQ(GetNodeValueAsString(receipt, "InvoiceNumber"), invoices.back());
    // The stored fiscal receipt keeps only the first 19 characters of the replied time, so
    // "2024-03-05T14:07:09.123" would be kept as "2024-03-05T14:07:09".
    EXPECT_EQ(GetNodeValueAsString(receipt, "InvoiceDateTime"), time.substr(0, 19));
    EXPECT_EQ(GetNodeValueAsString(receipt, "CustomerName"), "Νίκος");

    std::vector<std::string> fiscalLines;
    for (pugi::xml_node line : receipt.child("TrailerMessages").children()) {
      EXPECT_STREQ(line.attribute("GRFiscalData").value(), "true");
      EXPECT_EQ(GetNodeValueAsString(line, "Alignment"), "center");
      fiscalLines.push_back(std::string(line.name()) + ":" + GetNodeValueAsString(line, "Value"));
    }
    // Four trailer lines, each marked as fiscal data and centred. The second line's text is not
    // checked.
    ASSERT_EQ(fiscalLines.size(), 4u);
    EXPECT_EQ(fiscalLines[0], "Text:FISCAL INVOICE " + invoices.back());
    EXPECT_EQ(fiscalLines[2], "Text:TEST - NO FISCAL VALUE");
    // For the first sale the payload reads "INV=000001;DT=" plus the replied time plus
    // ";RCPT=R-5;TOTAL=120.5".
    EXPECT_EQ(fiscalLines[3], "Barcode:INV=" + invoices.back() + ";DT=" + time + ";RCPT=R-5;TOTAL=120.5");
    EXPECT_EQ(GetNodeValueAsString(receipt.child("TrailerMessages").child("Barcode"), "Type"), "qrcode");

    // The fiscal receipt reads back as a receipt.
    kReceipt readBack;
    readBack.Deserialize(receipt);
    EXPECT_EQ(readBack.InvoiceNumber, invoices.back());
  }
  // Two identical sales on one handle get consecutive six-digit numbers starting at 000001.
  EXPECT_EQ(invoices, (std::vector<std::string>{"000001", "000002"}));
}

// Numbers come from a counter of their own: deleting fiscal receipts never brings a number back,
// a database numbered before the counter existed carries on after its highest number, and a
// number some other writer recorded first is refused, not repeated.
TEST_F(ReferenceFiscalProcessor, InvoiceNumbersNeverGoBackNorRepeat) {
  kReceipt sale;
  FillGreekSale(sale, "R-8");
  const std::string handle = OpenHandle();
  auto invoice = [&] {
    Answer answer = Process(FiscalProcessRequest(handle, sale.Serialize()));
    EXPECT_EQ(answer.code, 0) << answer.error;
    pugi::xml_document reply;
    // load_string leaves an empty document on unparsable text, so a bad reply yields "" rather
    // than throwing.
    reply.load_string(answer.reply.c_str());
    return std::string(reply.document_element().child("Receipt").child("InvoiceNumber").text().as_string());
  };
  // 000041 is the highest number already recorded; "X-9000" is not one of the six-digit numbers,
  // so it does not move the next number past 000042.
  fDatabase.AddReceipt("000041", "2024-03-05T14:07:09.123", "<FiscalReceipt/>");
  fDatabase.AddReceipt("X-9000", "2024-03-05T14:07:09.123", "<FiscalReceipt/>");
  EXPECT_EQ(invoice(), "000042");
  // Deleting every row does not reset the counter: the next sale gets 000043.
  fDatabase.Run("delete from Receipts");
  EXPECT_EQ(invoice(), "000043");

  // A row with 000044, the number the counter gives next, is written first. The sale fails with -1
  // and the database's UNIQUE error, not a repeated number.
  fDatabase.AddReceipt("000044", "2024-03-05T14:07:09.123", "<Other writer/>");
  Answer taken = Process(FiscalProcessRequest(handle, sale.Serialize()));
  EXPECT_EQ(taken.code, -1);
  EXPECT_NE(taken.error.find("UNIQUE"), std::string::npos) << taken.error;
  // The table now refuses a duplicate ReceiptNumber even from a plain insert.
  EXPECT_THROW(fDatabase.AddReceipt("000043", "2024-03-05T14:07:09.123", "<Again/>"), VrError);
}

// Four tills at once on one database: every sale gets a number of its own, with no gap.
TEST_F(ReferenceFiscalProcessor, ConcurrentProcessesNeverShareANumber) {
  kReceipt sale;
  FillGreekSale(sale, "R-9");
  ASSERT_TRUE(platform::WriteWholeFile("open.xml", FiscalOpenRequest()));
  // process.xml carries the text "{{HANDLE}}" in its Handle element rather than a handle opened
  // here.
  ASSERT_TRUE(platform::WriteWholeFile("process.xml", FiscalProcessRequest("{{HANDLE}}", sale.Serialize())));
  // The program and library paths are single-quoted for the shell, followed by 25 and the two
  // request files.
  const std::string command =
      std::string("'") + VRTF_FISCAL_SALES + "' '" + VRTF_FISCAL_PROCESSOR_FILE + "' 25 open.xml process.xml";
  std::vector<FILE*> tills;
  // All four processes are started before any output is read, so they run at the same time.
  for (int i = 0; i < 4; ++i) tills.push_back(popen(command.c_str(), "r"));
  std::vector<std::string> numbers;
  for (FILE* till : tills) {
    ASSERT_NE(till, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, till)) numbers.emplace_back(line, std::strcspn(line, "\n"));
    EXPECT_EQ(pclose(till), 0);
  }
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  // The count of 4 times 25 gives 100. With 100 distinct six-digit numbers running from 000001 to
  // 000100, none is skipped.
  EXPECT_EQ(numbers.size(), 100u);
  EXPECT_EQ(distinct.size(), 100u) << ::testing::PrintToString(numbers);
  EXPECT_EQ(*distinct.begin(), "000001");
  EXPECT_EQ(*distinct.rbegin(), "000100");

  tVR_ScaffarinoProxy proxy;
  proxy.ODBCConnectionString = fDatabase.ConnectionString();
  ASSERT_TRUE(proxy.Connect());
  // Sales is selected but only the count of distinct numbers is checked.
  EXPECT_EQ(proxy.CreateDataset("select count(distinct ReceiptNumber) as Numbers, count(*) as Sales from Receipts")
                ->FieldAsInteger("Numbers"),
            100);
}

// Another writer holds the database: the sale fails after TimeoutSeconds with the reason, and its
// number is not used up.
TEST_F(ReferenceFiscalProcessor, LockedDatabaseIsBusyAfterTimeoutSeconds) {
  kReceipt sale;
  FillGreekSale(sale, "R-10");
  // This test writes the settings file itself so it can add TimeoutSeconds=1 after the connection
  // string.
  ASSERT_TRUE(platform::WriteWholeFile(kFiscalDatabaseSettingsFile,
                                       "ODBCConnectionString=" + fDatabase.ConnectionString() + "\nTimeoutSeconds=1\n"));
  const std::string handle = OpenHandle();
  {
    // "BEGIN IMMEDIATE" holds the write lock until writer is destroyed at the end of the block.
    auto writer = fDatabase.Hold("BEGIN IMMEDIATE");
    Answer answer = Process(FiscalProcessRequest(handle, sale.Serialize()));
    EXPECT_EQ(answer.code, -1);
    EXPECT_EQ(answer.error, "The fiscal database was busy for 1 s");
  }
  Answer answer = Process(FiscalProcessRequest(handle, sale.Serialize()));
  ASSERT_EQ(answer.code, 0) << answer.error;
  // The sale after the lock is released gets 000001, so the sale that failed did not use up a
  // number.
  EXPECT_NE(answer.reply.find("<InvoiceNumber>000001</InvoiceNumber>"), std::string::npos) << answer.reply;
}

TEST_F(ReferenceFiscalProcessor, AnswersMinusOneWithAClearMessage) {
  kReceipt sale;
  FillGreekSale(sale, "R-6");
  const std::string handle = OpenHandle();
  // A fiscal device records no sale whose total is not the sum of its lines, a missing total
  // (read as 0) included.
  const auto withTotal = [&](const char* aTotal) {
    std::string xml = sale.Serialize();
    const std::string element = "<TotalAmount>120.5</TotalAmount>";
    const size_t at = xml.find(element);
    return at == std::string::npos ? std::string("no total written")
                                   : xml.replace(at, element.size(), aTotal);
  };

  struct Case {
    const char* what;
    bool open;
    std::string request, error;
  };
  // Each case goes to OPEN or PROCESSRECEIPT as its second field says. "OPEN" alone is four
  // characters, hence the parse error at offset 4. A process request sent to OPEN fails on its
  // Method, and a handle that is not a number is reported like an unknown one.
  const std::vector<Case> cases = {
      {"not XML", true, "OPEN", "Malformed request: XML parse error: No document element found at offset 4"},
      {"other document", true, "<Request><Method>OPEN</Method></Request>",
       "Malformed request: the document element is not ReceiptPrinterManager"},
      {"wrong method", true, FiscalProcessRequest(handle, sale.Serialize()), "Malformed request: Method is not OPEN"},
      {"unknown handle", false, FiscalProcessRequest("999", sale.Serialize()), "Unknown handle 999"},
      {"handle not a number", false, FiscalProcessRequest("x", sale.Serialize()), "Unknown handle x"},
      {"no receipt", false, FiscalProcessRequest(handle, ""), "Malformed request: no Receipt element"},
      {"bad receipt", false, FiscalProcessRequest(handle, "<Receipt><Type>Nonsense</Type></Receipt>"),
       "Malformed request: "},
      {"total below the lines", false, FiscalProcessRequest(handle, withTotal("<TotalAmount>120.49</TotalAmount>")),
       "The receipt's TotalAmount 120.49 is not the sum of its lines, 120.5"},
      {"no total", false, FiscalProcessRequest(handle, withTotal("")),
       "The receipt's TotalAmount 0 is not the sum of its lines, 120.5"},
  };
  for (const Case& c : cases) {
    Answer answer = c.open ? Open(c.request) : Process(c.request);
    EXPECT_EQ(answer.code, -1) << c.what;
    EXPECT_EQ(answer.reply, "") << c.what;
    // Only a prefix is compared, so the "bad receipt" case accepts any text after "Malformed
    // request: ".
    EXPECT_EQ(answer.error.substr(0, c.error.size()), c.error) << c.what << ": " << answer.error;
  }
}

// The handle is opened while the database is reachable; then the settings point at a folder that
// does not exist. A new OPEN fails, and so does processing on the handle opened earlier, so that
// handle does not keep the earlier connection.
TEST_F(ReferenceFiscalProcessor, UnreachableDatabaseFailsOpenAndProcessing) {
  kReceipt sale;
  FillGreekSale(sale, "R-7");
  const std::string handle = OpenHandle();

  UseDatabase(SqliteConnectionString("/nonexistent-folder/fiscal.db"));
  EXPECT_EQ(Open(FiscalOpenRequest()).error, "Cannot reach the fiscal database: [SQLite]connect failed");
  Answer answer = Process(FiscalProcessRequest(handle, sale.Serialize()));
  EXPECT_EQ(answer.code, -1);
  EXPECT_EQ(answer.error, "Cannot reach the fiscal database: [SQLite]connect failed");

  // With the settings file removed, OPEN reports the file it looked for.
  ASSERT_TRUE(platform::RemoveFile(kFiscalDatabaseSettingsFile));
  EXPECT_EQ(Open(FiscalOpenRequest()).error,
            "Cannot reach the fiscal database: no settings file vrFP_GRTAVIKO_10.ini in the current folder");
}

}  // namespace
}  // namespace vrtf::test

#endif
