// A Greek sale handed from a device opened through the export call frame to the reference fiscal
// processor, and its fiscal receipt looked up in a SQLite database over ODBC.
#include <gtest/gtest.h>

#include "base/VrError.h"
#include "dbproxy/OdbcTestDatabase.h"
#include "fiscalprocessor/FiscalProcessorRequests.h"
#include "globalblue/FiscalDatabase.h"
#include "globalblue/FiscalHandOff.h"
#include "globalblue/GlobalBlueDriverTestAccess.h"
#include "globalblue/GlobalBlueSession.h"
#include "platform/FileSystem.h"
#include "support/CurrentFolder.h"

#ifdef VRTF_FISCAL_PROCESSOR

namespace vrtf::test {
namespace {

// Fixture that runs each test inside its own current folder with a fresh ODBC test database, and
// points the fiscal lookup at that database through a settings file.
class GlobalBlueFiscalHandOff : public GbSandboxSuite<GbDefaultSandbox> {
 protected:
  void SetUp() override {
    GbSandboxSuite<GbDefaultSandbox>::SetUp();
    // The settings file name is relative, so it lands in the folder set up by fFolder; the members
    // are built before SetUp runs, so that folder is already current here.
    ASSERT_TRUE(platform::WriteWholeFile(kFiscalDatabaseSettingsFile,
                                         "[Fiscal]\r\nODBCConnectionString=" + fDatabase.ConnectionString() + "\r\n"));
  }
  // The processor driver name comes from the build-time VRTF_FISCAL_PROCESSOR macro, and the whole
  // suite compiles only when that macro is defined.
  static std::string ProcessorParameters() {
    return std::string("<FPProcessor>") + VRTF_FISCAL_PROCESSOR + "</FPProcessor><FPApiKey>key</FPApiKey><FPTest>0</FPTest>";
  }

  ScopedCurrentFolder fFolder;
  OdbcTestDatabase fDatabase;
};

TEST_F(GlobalBlueFiscalHandOff, ProcessorNumbersTheSaleAndTheLookupFindsItsFiscalReceipt) {
  GbDevice device(Url(), ProcessorParameters());
  ASSERT_GT(device.Handle(), 0) << device.Open().output;
  kReceipt sale;
  FillGreekSale(sale, "R-100");

  // The first hand-off keeps the sale's own number R-100 as Number and gets invoice number 000001
  // from the processor.
  const std::string first = GlobalBlueDriverTestAccess::HandOffToFiscalProcessor(device.Device(), sale);
  EXPECT_EQ(FiscalReceiptValue(first, "Number"), "R-100");
  EXPECT_EQ(FiscalReceiptValue(first, "InvoiceNumber"), "000001");
  EXPECT_NE(first.find("GRFiscalData=\"true\""), std::string::npos);

  // Handing off the same sale again gives the next invoice number, 000002, so numbering carries
  // over between calls on one device.
  const std::string second = GlobalBlueDriverTestAccess::HandOffToFiscalProcessor(device.Device(), sale);
  EXPECT_EQ(FiscalReceiptValue(second, "InvoiceNumber"), "000002");

  // The log writer appends in the background: wait for the last entry first.
  ASSERT_TRUE(WaitForFileContaining(device.LogFile(),
                                    " - FP ProcessReceipt Response:\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                    "<ReceiptPrinterManager><Receipt><InvoiceNumber>000002</InvoiceNumber>"));
  // The log is read only after its final response entry appears, so the request lines checked
  // below are already written.
  const std::string log = ReadFile(device.LogFile());
  EXPECT_NE(log.find(" - FP OpenProcessor Request:<?xml version=\"1.0\" encoding=\"utf-8\"?><ReceiptPrinterManager "
                     "Version=\"1.0\"><Driver>" + std::string(VRTF_FISCAL_PROCESSOR) + "</Driver><LogId>gb</LogId>"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - FP ProcessReceipt Request:\r\n<?xml"), std::string::npos);
}

TEST_F(GlobalBlueFiscalHandOff, ProcessorFailureReachesTheIssueFlowWithItsMessage) {
  GbDevice device(Url(), ProcessorParameters());
  kReceipt sale;
  FillGreekSale(sale, "R-101");
  // With the settings file gone, opening the processor fails, and the thrown VrError carries the
  // database error after the processor's own prefix.
  ASSERT_TRUE(platform::RemoveFile(kFiscalDatabaseSettingsFile));
  try {
    GlobalBlueDriverTestAccess::HandOffToFiscalProcessor(device.Device(), sale);
    // Reached only if the hand-off returns without throwing.
    FAIL() << "no error";
  } catch (const VrError& e) {
    EXPECT_STREQ(e.what(), "Error in opening fiscal processor. Cannot reach the fiscal database: no settings file "
                           "vrFP_GRTAVIKO_10.ini in the current folder");
  }
}

TEST_F(GlobalBlueFiscalHandOff, DeviceWithoutProcessorHandsNothingOff) {
  GbDevice device(Url());
  kReceipt sale;
  FillGreekSale(sale, "R-102");
  // The log is captured before the hand-off so the test can show that a device with no processor
  // writes nothing and returns an empty string.
  const std::string logBefore = ReadFile(device.LogFile());
  EXPECT_EQ(GlobalBlueDriverTestAccess::HandOffToFiscalProcessor(device.Device(), sale), "");
  EXPECT_EQ(ReadFile(device.LogFile()), logBefore);
}

}  // namespace
}  // namespace vrtf::test

#endif
