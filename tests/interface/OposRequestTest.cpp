// The OPOS connection settings of a request reach the OPOS channel through OPEN.
#include <gtest/gtest.h>

#include <string>

#include "base/DateTime.h"
#include "interface/Library.h"
#include "support/LogLines.h"
#include "support/TestDriver.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

// No fixture here, so the script is reset and the driver registered inline.
TEST(OposRequestTest, OpenCreatesTheChannelWithTheNamedControlLibrary) {
  test::Script() = test::TestDriverScript{};
  test::RegisterTestDriver(Registry());
  const std::string plugin = test::TestPluginPath("RaisingFiscalControl");
  const std::string request = std::string("<TaxFree><Driver>") + test::kTestDriverName +
                              "</Driver><LogId>opos</LogId><Connection><Type>opos</Type><DeviceName>Fiscal1"
                              "</DeviceName><LibraryName>" +
                              plugin + "</LibraryName></Connection><Parameters/></TaxFree>";
  test::CallResult opened = test::Call(TaxFreeOperation::Open, request);
  ASSERT_EQ(opened.code, 0) << opened.error;
  const size_t at = opened.output.find("<Handle>");
  // 8 is the length of "<Handle>"; the handle text between the tags is sent back with CLOSE.
  const std::string handle = opened.output.substr(at + 8, opened.output.find("</Handle>") - at - 8);
  test::CallResult closed = test::Call(TaxFreeOperation::Close, "<R><Handle>" + handle + "</Handle><Parameters/></R>");
  EXPECT_EQ(closed.code, 0) << closed.error;

  // Removing positions 7 and then 4 turns a YYYY-MM-DD date into the YYYYMMDD part of the OPOS
  // log's name.
  const std::string logFile =
      test::LogRoot() + "/TaxFree/TEST_DRIVER_opos_" + FormatXmlDate(Today()).erase(7, 1).erase(4, 1) + ".log";
  // The named control library is loaded on Create, and the STOP banner follows once CLOSE ends the
  // channel.
  EXPECT_TRUE(test::LogHasInOrder(test::ReadFile(logFile), {test::Info("[Create]->LoadLibrary(" + plugin + ")"),
                                                            test::Info("*************************** STOP "
                                                                       "****************************")}));
  // The whole open-and-close cycle writes no ERROR line.
  EXPECT_EQ(test::ReadFile(logFile).find(" - ERROR - "), std::string::npos);
}

}  // namespace
}  // namespace vrtf
