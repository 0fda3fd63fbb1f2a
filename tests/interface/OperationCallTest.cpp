/*
 * Drives the library's operation entry through test::Call with the scripted test driver and checks
 * the return code, the error text and the CRLF-separated output tags. Each fixture test resets the
 * script and registers the driver first. The tests cover how OPEN and CLOSE hand out and release
 * handles, and how lookup, parse, malformed and invalid UTF-16 requests come back as -1 results.
 * They also cover how device errors are merged and XML-escaped, and how log file names follow the
 * LogId. Registry().DeviceCount() before and after a call shows whether a device was left
 * registered. Further tests cover the escaping, amount and request-encoding helpers on their own.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "base/DateTime.h"
#include "base/Text.h"
#include "base/Bstr.h"
#include "interface/Library.h"
#include "interface/OutputText.h"
#include "support/TestDriver.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::Call;
using test::Request;
using Op = TaxFreeOperation;

const std::string kParams = "<Parameters/>";
// The smallest receipt the reader accepts.
const std::string kWithReceipt = kParams + "<Receipt><Type>Sale</Type><Lines/><Taxes/><Payments/></Receipt>";

class OperationCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Script() = test::TestDriverScript{};
    test::RegisterTestDriver(Registry());
  }
  // Opens a device and returns the number parsed from the <Handle> tag, or 0 once the expectation
  // has failed because no handle was found.
  int32_t Open(const std::string& aLogId = "7") {
    test::CallResult r = Call(Op::Open, Request(kParams, aLogId));
    EXPECT_EQ(r.code, 0) << r.error;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.output, m, std::regex("<Handle>(\\d+)</Handle>")));
    return m.empty() ? 0 : std::stoi(m[1]);
  }
  // Wraps a handle and a body, by default an empty Parameters node, in an R root, the form CLOSE
  // and the device operations are sent here.
  static std::string WithHandle(int32_t aHandle, const std::string& aBody = kParams) {
    return "<R><Handle>" + std::to_string(aHandle) + "</Handle>" + aBody + "</R>";
  }
};

TEST_F(OperationCallTest, OpenReturnsAFreshHandleAndCloseReleasesIt) {
  int32_t first = Open();
  test::CallResult second = Call(Op::Open, Request(kParams));
  // Handles ascend by one, so the OPEN right after the first gets first + 1.
  int32_t next = first + 1;
  EXPECT_EQ(second.output, "<Handle>" + std::to_string(next) +
                               "</Handle>\r\n<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName></LogFileName>");
  // On success the error output is null, not an empty string.
  EXPECT_TRUE(second.errorIsNull);

  test::CallResult closed = Call(Op::Close, WithHandle(first));
  EXPECT_EQ(closed.code, 0);
  // CLOSE answers with only the three common tags.
  EXPECT_EQ(closed.output, "<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName></LogFileName>");
  // Handles are never reused.
  EXPECT_EQ(Open(), next + 1);
  // OPEN with the handle of an open device returns it and creates nothing.
  size_t devices = Registry().DeviceCount();
  EXPECT_NE(Call(Op::Open, WithHandle(next)).output.find("<Handle>" + std::to_string(next) + "</Handle>"), std::string::npos);
  EXPECT_EQ(Registry().DeviceCount(), devices);
}

TEST_F(OperationCallTest, LookupAndRequestFailuresComeBackAsResults) {
  struct Case { Op op; std::string request; std::string message; };
  // The wrong-case driver name shows that driver lookup is exact. The two "com" replacements rely
  // on the first "com" sitting at the same offset in both requests. "abc" as a Handle fails an
  // integer parse, and the error names the node.
  const Case cases[] = {
      {Op::Open, WithHandle(999999), "Device Handle not found"},
      {Op::Close, "<R><Parameters/></R>", "TaxFree Device has not previously opened"},
      {Op::Close, WithHandle(0), "TaxFree Device has not previously opened"},
      {Op::Close, WithHandle(999999), "Device Handle not found"},
      {Op::Open, "<R><Driver>test_driver</Driver><Parameters/></R>", "TaxFree Driver [test_driver] not registered."},
      {Op::Open, "<R><Driver>TEST_DRIVER</Driver></R>", "Parameters node not found"},
      {Op::Open, Request("<Parameters/>").replace(Request("").find("com"), 3, "usb"), "Connection Type usb is not valid"},
      {Op::Open, "<R><Connection><Type>serial</Type></Connection><Parameters/></R>", "Connection Parity  is not valid"},
      {Op::Open, "<R><Handle>abc</Handle><Parameters/></R>",
       "Error in processing node Handle as integer.\r\n'abc' is not a valid integer value"},
      {Op::Open, Request("<Parameters><ConnectTimeout>x</ConnectTimeout></Parameters>"), "'x' is not a valid integer value"},
      {Op::Eligibility, Request(kParams), "Eligibility node not found"},
      {Op::Eligibility, Request("<Parameters/><Eligibility><GrossAmount>1,234.50</GrossAmount></Eligibility>"),
       "Error in processing node GrossAmount as currency.\r\n'1,234.50' is not a valid floating point value"},
      {Op::Open, Request("<Parameters/>").replace(Request("").find("com"), 3, "dll"),
       "Unable to Load Library . The specified module could not be found. [126]"},
  };
  for (const Case& c : cases) {
    size_t devices = Registry().DeviceCount();
    test::CallResult r = Call(c.op, c.request);
    // Every failure is returned: code -1, the plain message as the error, and the XML-escaped
    // message in the output's ErrorText.
    EXPECT_EQ(r.code, -1) << c.request;
    EXPECT_EQ(r.error, c.message) << c.request;
    EXPECT_NE(r.output.find("<Error>True</Error>\r\n<ErrorText>" + EscapeXmlText(c.message) + "</ErrorText>"),
              std::string::npos)
        << r.output;
    // Neither failed lookups nor failed parses may register a device.
    EXPECT_EQ(Registry().DeviceCount(), devices) << "a failed call left a device behind: " << c.request;
  }
}

TEST_F(OperationCallTest, MalformedRequestsNeverEscape) {
  // The inputs are: empty text, non-XML, an unclosed root, a mismatched tag, an embedded NUL (the
  // length 8 keeps it), 100000 '<' characters, and a 200000-character driver name.
  const std::string requests[] = {"", "not xml", "<R>", "<R><Parameters></R>", std::string("<R>\0</R>", 8),
                                  std::string(100000, '<'),
                                  std::string(200000, 'x').insert(0, "<R><Parameters/><Driver>") + "</Driver></R>"};
  for (const std::string& request : requests) {
    // Each malformed request is tried on every listed operation; none may throw out of Call.
    for (Op op : {Op::Open, Op::Close, Op::Print, Op::Reprint, Op::Void, Op::Eligibility, Op::CheckStatus, Op::GetSupport}) {
      test::CallResult r = Call(op, request);
      EXPECT_EQ(r.code, -1);
      EXPECT_FALSE(r.error.empty());
      EXPECT_NE(r.output.find("<Error>True</Error>"), std::string::npos);
    }
  }
}

TEST_F(OperationCallTest, DeeplyNestedAndInvalidUtf16RequestsFailCleanly) {
  std::string deep = "<R><Parameters/>";
  // Nesting 200000 levels deep still lets the Driver node after it be read. That is why the error
  // is the unregistered driver and not a parse failure.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  deep += "<Driver>none</Driver></R>";
  test::CallResult r = Call(Op::Open, deep);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.error, "TaxFree Driver [none] not registered.");
  // PRINT re-encodes the whole tree first.
  std::string deepPrint = deep;
  // 13 is the length of "<Parameters/>". The CP value makes PRINT re-encode the deep tree before
  // the receipt lookup fails.
  deepPrint.replace(deepPrint.find("<Parameters/>"), 13, "<Parameters><CP>gr</CP></Parameters>");
  EXPECT_EQ(Call(Op::Print, deepPrint).error, "Receipt node not found");

  std::u16string broken = u"<R><Parameters/></R>";
  // Index 3 is the second '<'; a lone high surrogate there makes the UTF-16 unpaired.
  broken[3] = char16_t(0xD800);
  // Goes through CallOperation directly, so the raw UTF-16 reaches the entry. All three BSTRs are
  // freed afterwards.
  BSTR request = AllocBstr(broken.data(), static_cast<uint32_t>(broken.size()));
  BSTR output = nullptr, error = nullptr;
  EXPECT_EQ(CallOperation(Op::Open, request, &output, &error), -1);
  std::string text;
  TryUtf16ToUtf8(BstrView(error), text);
  EXPECT_EQ(text, "The request is not valid UTF-16 text (unpaired surrogate)");
  FreeBstr(request);
  FreeBstr(output);
  FreeBstr(error);

  // A null request is the empty text; null output pointers are never written through.
  EXPECT_EQ(CallOperation(Op::Open, nullptr, nullptr, nullptr), -1);
  // CallVersion with every pointer null answers 0.
  EXPECT_EQ(CallVersion(nullptr, nullptr, nullptr), 0);
}

TEST_F(OperationCallTest, DeviceOperationsRunTheFrameAndMergeErrors) {
  int32_t handle = Open("frame");
  // A channel error set in the script makes VOID fail with exactly that text.
  test::Script().channelError = "service down";
  test::CallResult first = Call(Op::Void, WithHandle(handle, kWithReceipt));
  EXPECT_EQ(first.code, -1);
  EXPECT_EQ(first.error, "service down");

  // Resetting the script and calling VOID again on the same handle must succeed. A channel error
  // must not stay attached to the device.
  test::Script() = test::TestDriverScript{};
  test::CallResult second = Call(Op::Void, WithHandle(handle, kWithReceipt));
  EXPECT_EQ(second.code, 0) << "the first call's channel error leaked into the second";
  std::string logFile = test::LogRoot() + "/TaxFree/TEST_DRIVER_frame_" +
                        FormatXmlDate(Today()).erase(7, 1).erase(4, 1) + ".log";
  EXPECT_EQ(second.output, "<TransactionID>T9</TransactionID>\r\n<VoucherNumber>V9</VoucherNumber>\r\n"
                           "<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName>" + logFile + "</LogFileName>");

  // The error goes back raw, but in the output each of the five XML special characters is escaped.
  test::Script().resultError = "refused <by> 'service' & \"co\"";
  test::CallResult third = Call(Op::Void, WithHandle(handle, kWithReceipt));
  EXPECT_EQ(third.error, "refused <by> 'service' & \"co\"");
  EXPECT_NE(third.output.find("<ErrorText>refused &lt;by&gt; &apos;service&apos; &amp; &quot;co&quot;</ErrorText>"),
            std::string::npos);

  // A raised error discards the half-filled record: the cleared one is formatted.
  test::Script() = test::TestDriverScript{};
  // A thrown message becomes the error. The result record is cleared first, so the TransactionID
  // and VoucherNumber tags are empty.
  test::Script().throwMessage = "boom";
  test::CallResult fourth = Call(Op::Void, WithHandle(handle, kWithReceipt));
  EXPECT_EQ(fourth.output, "<TransactionID></TransactionID>\r\n<VoucherNumber></VoucherNumber>\r\n"
                           "<Error>True</Error>\r\n<ErrorText>boom</ErrorText>\r\n<LogFileName></LogFileName>");

  // Closing before the read lets every line of the frame reach the file.
  Call(Op::Close, WithHandle(handle));
  std::string log = test::ReadFile(logFile);
  std::string separator = std::string(60, '-') + " Void\r\n";
  size_t at = log.find(separator);
  ASSERT_NE(at, std::string::npos) << log;
  // The 60-dash "Void" separator is written before the driver's own log line.
  EXPECT_LT(at, log.find("driver at work"));
}

TEST_F(OperationCallTest, ALogIdCannotNameAFileOutsideTheLogFolder) {
  // The slashes and the backslash become "_" while the dots stay. The file therefore stays in
  // LogRoot/TaxFree, named TEST_DRIVER_.._.._escape_x_<date>.log.
  test::CallResult r = Call(Op::Eligibility, Request("<Parameters/><Eligibility/>", "../../escape\\x"));
  ASSERT_EQ(r.code, 0) << r.error;
  std::string date = FormatXmlDate(Today()).erase(7, 1).erase(4, 1);
  EXPECT_NE(r.output.find("<LogFileName>" + test::LogRoot() + "/TaxFree/TEST_DRIVER_.._.._escape_x_" + date +
                          ".log</LogFileName>"),
            std::string::npos)
      << r.output;
}

TEST_F(OperationCallTest, EligibilityAmountsAndPrintValuesAreWrittenAsTheyAre) {
  test::CallResult r = Call(Op::Eligibility,
                            Request("<Parameters/><Eligibility><CountryISOAlphaCode>CN</CountryISOAlphaCode>"
                                    "<GrossAmount>-0.5</GrossAmount></Eligibility>"));
  EXPECT_EQ(r.code, 0) << r.error;
  // Amounts are written in their shortest decimal form, such as 50.5 and -0.25, with no padding or
  // grouping.
  EXPECT_EQ(r.output.substr(0, r.output.find("<Error>")),
            "<ResponseStatus>True</ResponseStatus>\r\n<GrossAmountEligibility>False</GrossAmountEligibility>\r\n"
            "<CountryEligibility>True</CountryEligibility>\r\n<AmountBelowMinimum>50.5</AmountBelowMinimum>\r\n"
            "<MinAmount>50</MinAmount>\r\n<AmountOverMaximum>-0.25</AmountOverMaximum>\r\n"
            "<MaxAmount>1234.5678</MaxAmount>\r\n<CreditCardEligibility>False</CreditCardEligibility>\r\n");
}

TEST_F(OperationCallTest, UnimplementedOperationsFailWithAbstractErrorAndKeepTheDevice) {
  size_t devices = Registry().DeviceCount();
  // The test driver implements neither CHECKSTATUS nor GETSUPPORT, so both fail with "Abstract
  // Error". The output still lists every field at its default; each date is the zero date value.
  test::CallResult status = Call(Op::CheckStatus, Request(kWithReceipt));
  EXPECT_EQ(status.code, -1);
  EXPECT_EQ(status.error, "Abstract Error");
  const std::string zero = "1899-12-30T00:00:00";
  EXPECT_EQ(status.output,
            "<VoucherNumber></VoucherNumber>\r\n<Voided>False</Voided>\r\n<VoidedDate>" + zero +
                "</VoidedDate>\r\n<BackOfficeVoidedDate>" + zero + "</BackOfficeVoidedDate>\r\n<Confirmed>False</Confirmed>\r\n"
                "<ConfirmedDate>" + zero + "</ConfirmedDate>\r\n<Stamped>False</Stamped>\r\n<StampedDate>" + zero +
                "</StampedDate>\r\n<Refunded>False</Refunded>\r\n<RefundedDate>" + zero +
                "</RefundedDate>\r\n<Debited>False</Debited>\r\n<DebitDate>" + zero + "</DebitDate>\r\n<DebitRejectedDate>" +
                zero + "</DebitRejectedDate>\r\n<LastUpdateDate>" + zero +
                "</LastUpdateDate>\r\n<Error>True</Error>\r\n<ErrorText>Abstract Error</ErrorText>\r\n<LogFileName></LogFileName>");
  test::CallResult support = Call(Op::GetSupport, Request(kWithReceipt));
  EXPECT_EQ(support.output, "<Url></Url>\r\n<Error>True</Error>\r\n<ErrorText>Abstract Error</ErrorText>\r\n<LogFileName></LogFileName>");
  // Unlike the failed lookups above, each of these two calls leaves its device registered, hence
  // devices + 2.
  EXPECT_EQ(Registry().DeviceCount(), devices + 2);
}

TEST_F(OperationCallTest, ReceiptReadingErrorsReachTheHost) {
  struct Case { std::string receipt; std::string message; };
  // An error from reading the receipt reaches the host as the error text. "<Foo/>" is reported in
  // lower case, and the missing Payments message ends in a space.
  const Case cases[] = {
      {"<Receipt><Type>Sale</Type><Lines/><Taxes/></Receipt>", "Unable to find Payments node "},
      {"<Receipt><Type>Sale</Type><Lines><Foo/></Lines><Taxes/><Payments/></Receipt>", "LineType foo is invalid"},
      {"", "Receipt node not found"},
  };
  for (const Case& c : cases) {
    test::CallResult r = Call(Op::CheckStatus, Request(kParams + c.receipt));
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.error, c.message);
  }
}

TEST_F(OperationCallTest, VersionAnswersOnlyTheExactDriverName) {
  // Only the exact driver name answers with a version text.
  test::CallResult found = test::CallVersionOf(test::kTestDriverName);
  EXPECT_EQ(found.code, 0);
  EXPECT_EQ(found.output, "Version 2.04 - 10/03/2026");
  EXPECT_TRUE(found.errorIsNull);
  test::CallResult other = test::CallVersionOf("test_driver");
  EXPECT_EQ(other.code, 0);
  // A name that differs only in case yields code 0 with both outputs null.
  EXPECT_TRUE(other.outputIsNull);
  EXPECT_TRUE(other.errorIsNull);
}

TEST_F(OperationCallTest, ConstructionFailureRegistersNothing) {
  // When construction fails, no handle is consumed: LastDeviceHandle is unchanged.
  test::Script().failConstruction = true;
  int32_t before = Registry().LastDeviceHandle();
  test::CallResult r = Call(Op::Open, Request(kParams));
  EXPECT_EQ(r.error, "cannot connect");
  EXPECT_EQ(Registry().LastDeviceHandle(), before);
}

TEST_F(OperationCallTest, CallsFromManyThreadsGetDistinctHandles) {
  std::vector<std::thread> threads;
  std::vector<std::vector<int32_t>> handles(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        test::CallResult r = Call(Op::Open, Request(kParams, "threads"));
        std::smatch m;
        if (std::regex_search(r.output, m, std::regex("<Handle>(\\d+)</Handle>"))) {
          int32_t h = std::stoi(m[1]);
          handles[t].push_back(h);
          Call(Op::Close, WithHandle(h));
        }
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<int32_t> unique;
  for (const auto& list : handles) unique.insert(list.begin(), list.end());
  // Since handles are never reused, even devices closed in between must yield 200 distinct
  // numbers. A missing Handle match would leave the count short.
  EXPECT_EQ(unique.size(), 200u);
}

TEST(OutputTextTest, EscapeAndAmountForms) {
  // The ampersand of an existing entity is escaped again, so "&amp;" becomes "&amp;amp;".
  EXPECT_EQ(EscapeXmlText("a&b<c>d\"e'f&amp;"), "a&amp;b&lt;c&gt;d&quot;e&apos;f&amp;amp;");
  const std::pair<const char*, const char*> amounts[] = {{"50", "50"}, {"50.5", "50.5"}, {"1234.5678", "1234.5678"},
                                                        {"-0.25", "-0.25"}, {"0", "0"}, {"1000000", "1000000"}};
  // Each parsed amount formats back to the text it came from.
  for (const auto& [in, out] : amounts) EXPECT_EQ(FormatCurr(Currency::Parse(in)), out);
}

TEST(NormalizeRequestEncodingTest, ReDecodesOnlyWhenACodeIsGiven) {
  const std::string greekAsAnsi = "\xC3\x81\xC3\xA8\xC3\x9E\xC3\xAD\xC3\xA1";  // "Αθήνα" read as 1252
  const std::string greek = "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1";
  struct Case { std::string parameters; bool changes; };
  // An upper-case "GR" still re-decodes, and FPCP alone is used when CP is absent. An empty CP
  // present next to FPCP stops re-decoding, and so do a code other than gr or no code at all.
  const Case cases[] = {
      {"<CP>GR</CP>", true},
      {"<FPCP>gr</FPCP>", true},
      {"<CP></CP><FPCP>gr</FPCP>", false},
      {"<FPCP>it</FPCP>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string request = "<R><Parameters>" + c.parameters + "</Parameters><City>" + greekAsAnsi + "</City></R>";
    std::string normalized = kTaxFreeWrapper::NormalizeRequestEncoding(request);
    EXPECT_EQ(normalized.find(greek) != std::string::npos, c.changes) << c.parameters;
    if (!c.changes) {
      // When nothing is re-decoded, the request comes back byte for byte as it was given.
      EXPECT_EQ(normalized, request);
    }
  }
}

}  // namespace
}  // namespace vrtf
